#pragma once
// TStrings, the abstract list of strings with an object beside each (controls' Lines and Items,
// lists the system localizes), and TStringList, the platform's concrete one. String lists never
// own their objects unless a TStringList is told to (OwnsObjects). Main-thread objects.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Persistent.h"

#include <vector>

class TStrings : public TPersistent {
    ZOLV_CLASS(TStrings, TPersistent)
public:
    // The primitives a descendant supplies.
    virtual UnicodeString Get(Integer index) const = 0;
    virtual Integer GetCount() const = 0;
    virtual TObject* GetObject(Integer index) const {
        (void)index;
        return nullptr;
    }
    virtual void Put(Integer index, const UnicodeString& s);
    virtual void PutObject(Integer index, TObject* obj) {
        (void)index;
        (void)obj;
    }
    virtual void Insert(Integer index, const UnicodeString& s) = 0;
    virtual void InsertObject(Integer index, const UnicodeString& s, TObject* obj);
    virtual void Delete(Integer index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(Integer a, Integer b);
    virtual Integer IndexOf(const UnicodeString& s) const;

    Integer Count() const { return GetCount(); }
    UnicodeString Strings(Integer index) const { return Get(index); }
    TObject* Objects(Integer index) const { return GetObject(index); }
    virtual Integer Add(const UnicodeString& s);
    virtual Integer AddObject(const UnicodeString& s, TObject* obj);
    Integer AddPair(const UnicodeString& name, const UnicodeString& value);
    void Append(const UnicodeString& s) { Add(s); }
    void AddStrings(const TStrings* strings);
    void Move(Integer from, Integer to);
    Integer IndexOfName(const UnicodeString& name) const;
    Integer IndexOfObject(const TObject* obj) const;
    bool Equals(const TStrings* other) const;
    // Copies the strings, objects and separators of another TStrings.
    void Assign(TPersistent* source) override;

    // name=value items: the part before the first NameValueSeparator (empty when there is
    // none) and the part after it.
    UnicodeString Names(Integer index) const;
    UnicodeString ValueFromIndex(Integer index) const;
    void SetValueFromIndex(Integer index, const UnicodeString& value);
    // The value of the first item named `name` (ignoring case); empty when there is none.
    UnicodeString Values(const UnicodeString& name) const;
    // Sets or adds name=value; an empty value deletes the item.
    void SetValue(const UnicodeString& name, const UnicodeString& value);

    // Every string followed by LineBreak (CR LF).
    virtual UnicodeString GetText() const;
    // Replaces the items by the lines of the text (CR, LF or CR LF end a line).
    virtual void SetText(UnicodeStringView text);
    UnicodeString CommaText() const;
    void SetCommaText(UnicodeStringView text);
    // The items joined by Delimiter, quoted with QuoteChar where they hold a blank, a quote or
    // the delimiter (with StrictDelimiter only a quote or the delimiter).
    UnicodeString DelimitedText() const;
    void SetDelimitedText(UnicodeStringView text);

    WideChar Delimiter = u',';
    WideChar QuoteChar = u'"';
    WideChar NameValueSeparator = u'=';
    bool StrictDelimiter = false;
    UnicodeString LineBreak = u"\r\n";

    void BeginUpdate();
    void EndUpdate();
    Integer UpdateCount() const { return updateCount_; }

protected:
    // Called when the outermost BeginUpdate starts (true) and EndUpdate ends (false).
    virtual void SetUpdateState(bool updating) { (void)updating; }
    // -1, 0, 1: the user's locale, ignoring case here.
    virtual Integer CompareStrings(const UnicodeString& a, const UnicodeString& b) const;
    [[noreturn]] void Error(Integer index) const;

private:
    Integer updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
    ZOLV_CLASS(TStringList, TStrings)
public:
    TStringList() = default;
    explicit TStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TStringList() override;

    UnicodeString Get(Integer index) const override;
    Integer GetCount() const override { return static_cast<Integer>(items_.size()); }
    TObject* GetObject(Integer index) const override;
    void Put(Integer index, const UnicodeString& s) override;
    void PutObject(Integer index, TObject* obj) override;
    void Insert(Integer index, const UnicodeString& s) override;
    void InsertObject(Integer index, const UnicodeString& s, TObject* obj) override;
    void Delete(Integer index) override;
    void Clear() override;
    void Exchange(Integer a, Integer b) override;
    Integer IndexOf(const UnicodeString& s) const override;
    Integer AddObject(const UnicodeString& s, TObject* obj) override;
    Integer Add(const UnicodeString& s) override { return AddObject(s, nullptr); }

    // Binary search of a sorted list: true with the index of an equal item, else false with
    // the index where it would go.
    bool Find(const UnicodeString& s, Integer& index) const;
    virtual void Sort();
    void CustomSort(const std::function<Integer(TStringList*, Integer, Integer)>& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    TDuplicates Duplicates = dupIgnore;
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    Integer CompareStrings(const UnicodeString& a, const UnicodeString& b) const override;
    virtual void Changed();
    virtual void Changing();

private:
    struct Item {
        UnicodeString s;
        TObject* obj = nullptr;
    };
    void InsertItem(Integer index, const UnicodeString& s, TObject* obj);
    void CheckIndex(Integer index) const {
        if (index < 0 || index >= GetCount()) Error(index);
    }

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    bool ownsObjects_ = false;
};
