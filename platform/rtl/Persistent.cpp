/*
 * Copies state by double dispatch: Assign hands the work to the source's AssignTo, and the base
 * AssignTo refuses by raising the error on the destination.
 */
#include "platform/rtl/Persistent.h"

#include "platform/rtl/SysUtils.h"

ZOLV_CLASS_IMPL(TPersistent)

void TPersistent::Assign(TPersistent* source) {
    if (!source) AssignError(nullptr);
    source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) {
    dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* source) const {
    const UnicodeString sourceName = source ? source->ClassName() : UnicodeString(u"nil");
    throw EConvertError(u"Cannot assign a " + sourceName + u" to a " + ClassName());
}

UnicodeString TPersistent::GetNamePath() const {
    UnicodeString s = ClassName();
    if (TPersistent* owner = GetOwner()) {
        UnicodeString ownerPath = owner->GetNamePath();
        // Owner path "Form" and class TItem give "Form.TItem"; an empty owner path adds no dot.
        if (!ownerPath.empty()) s = ownerPath + u"." + s;
    }
    return s;
}
