#pragma once
// TPersistent: objects that can be assigned from one another and stream their properties.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Object.h"

class TStream;

// What a component stream (reader or writer) offers to DefineProperties: properties that are
// not published but stream themselves, such as a texture's binary "Data".
class TFiler : public TObject {
public:
    using TStreamProc = TDelegate<void(TStream*)>;
    // Reads the value with readData (reader) or, when hasData, writes it with writeData.
    virtual void DefineBinaryProperty(UnicodeStringView name, TStreamProc readData, TStreamProc writeData,
                                      bool hasData) = 0;
};

class TPersistent : public TObject {
    ZOLV_CLASS(TPersistent, TObject)
public:
    // Copies the source's state into this object: the source's AssignTo decides; a class that
    // knows neither side raises EConvertError "Cannot assign a <source> to a <this>".
    virtual void Assign(TPersistent* source);
    // The dotted path of this object below its owners, used by streams and designers.
    virtual UnicodeString GetNamePath() const;
    // The object this one belongs to (collections: their owner), or null.
    virtual TPersistent* GetOwner() const { return nullptr; }
    // Lets a filer handle the unpublished properties of this object.
    virtual void DefineProperties(TFiler* filer) { (void)filer; }

protected:
    virtual void AssignTo(TPersistent* dest);
    [[noreturn]] void AssignError(TPersistent* source) const;
};
