/*
 * Looks up switch-state and action texts in the language file; group Player and name Stop form the
 * key Player.Stop.
 */
#include "shared/skins/binding/RUK.Localizations.h"

#include "runtime/foundation/VUX.MUI.h"

UnicodeString LangGetSwitchState(bool state) {
    return u" [" + LangGetMsgPart(17, state ? 1 : 0) + u"]";
}

UnicodeString LangGetActionHint(const UnicodeString& name) {
    return LangGet(u"Actions", name);
}

UnicodeString LangGetActionHint(const UnicodeString& group, const UnicodeString& name) {
    return LangGet(u"Actions", group + u"." + name);
}
