/*
 * Builds a page of connection and proxy controls and copies values between them and two places:
 * the object from WebSettings() and the variables BassNetBuffer and BassNetUserAgent. LoadConfig
 * fills the controls and SaveConfig writes them back without comparing, so a save before a load
 * would store the constructor's starting values, such as 5000 msec. The three radio buttons share
 * CB3Click, which switches the proxy fields on or off.
 */
#include "shared/core/ZOLVOptionFrameNet.h"

#include "runtime/foundation/VUX.WEB.h"
#include "shared/sound/JEB.Decoders.BASS.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameNet)

namespace {

template <class T>
T* NetControl(TComponent* owner, TWinControl* parent, const char16_t* name, Integer left, Integer top,
              Integer width, Integer height) {
    // Turns a size into the right and bottom edges: left 166 and width 120 give a right edge of
    // 286.
    return vuxNewControl<T>(owner, parent, name, TRect(left, top, left + width, top + height));
}

TVUXLabel* NetLabel(TComponent* owner, TWinControl* parent, const char16_t* name, const char16_t* caption,
                    Integer left, Integer top, Integer width) {
    TVUXLabel* label = NetControl<TVUXLabel>(owner, parent, name, left, top, width, 16);
    label->SetCaption(caption);
    // Right-aligned, so captions of differing length end at the same distance from their control:
    // 8 + 150 = 158 against controls at 166, and in the proxy group 12 + 110 = 122 against 130, a
    // gap of 8 both times.
    label->SetAlignment(taRightJustify);
    return label;
}

void MillisecondsSpin(TVUXSpinEdit* spin) {
    TVUXSpinEditOptionsValue* options = spin->OptionsValue();
    options->SetDisplayFormat(u"%s msec");
    options->SetIncCount(Variant(Integer(100)));
    // Lists the limits as assigned although their numbers are set by the constructor, separately
    // for each edit.
    options->SetAssignedValues({seavIncCount, seavMinValue, seavMaxValue});
    // The starting value lies inside both ranges used on this page, 1000 to 30000 and 1000 to
    // 60000.
    spin->SetValue(Variant(Integer(5000)));
}

} // namespace

TZOLVOptionsFrameNet::TZOLVOptionsFrameNet(TComponent* owner) : TZOLVOptionsDialogCustomFrameWindow(owner) {
    SetName(u"OptionsFrameNet");
    SetCaption(u"Network");
    SetClientWidth(474);
    SetClientHeight(417);
    C21 = rtl::New<TVUXCategory>(static_cast<TComponent*>(this));
    C21->SetName(u"C21");
    C21->SetCaption(u"Connection");
    C21->SetParent(this);
    C21->SetAlign(alClient);

    L79 = NetLabel(this, C21, u"L79", u"Connection time-out:", 8, 36, 150);
    seTimeOut = NetControl<TVUXSpinEdit>(this, C21, u"seTimeOut", 166, 32, 120, 21);
    MillisecondsSpin(seTimeOut);
    seTimeOut->OptionsValue()->SetMinValue(Variant(Integer(1000)));
    seTimeOut->OptionsValue()->SetMaxValue(Variant(Integer(30000)));
    L81 = NetLabel(this, C21, u"L81", u"Network buffer:", 8, 64, 150);
    seNetBufferSize = NetControl<TVUXSpinEdit>(this, C21, u"seNetBufferSize", 166, 60, 120, 21);
    seNetBufferSize->OptionsValue()->SetMinValue(Variant(Integer(1000)));
    seNetBufferSize->OptionsValue()->SetMaxValue(Variant(Integer(60000)));
    MillisecondsSpin(seNetBufferSize);
    L1 = NetLabel(this, C21, u"L1", u"User agent:", 8, 92, 150);
    edUserAgent = NetControl<TVUXComboBox>(this, C21, u"edUserAgent", 166, 88, 290, 21);
    // The items are suggestions: LoadConfig puts the stored text in, whether or not it is in the
    // list, and SaveConfig reads the text, not the index.
    edUserAgent->AddItem(u"BASS/2.4");
    edUserAgent->AddItem(u"Mozilla/4.0 (compatible)");
    edUserAgent->SetItemIndex(0);

    GB1 = NetControl<TVUXGroupBox>(this, C21, u"GB1", 8, 124, 448, 206);
    GB1->SetCaption(u"Proxy");
    CB1 = NetControl<TVUXRadioBox>(this, GB1, u"CB1", 12, 22, 420, 20);
    CB1->SetCaption(u"Direct connection");
    CB2 = NetControl<TVUXRadioBox>(this, GB1, u"CB2", 12, 44, 420, 20);
    CB2->SetCaption(u"The system's proxy settings");
    CB3 = NetControl<TVUXRadioBox>(this, GB1, u"CB3", 12, 66, 420, 20);
    CB3->SetCaption(u"This proxy server:");
    // The handler is on all three buttons, so the proxy fields also follow when the user moves
    // away from CB3.
    for (TVUXRadioBox* box : {CB1, CB2, CB3})
        box->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameNet::CB3Click);

    L106 = NetLabel(this, GB1, u"L106", u"Server:", 12, 96, 110);
    eProxyServer = NetControl<TVUXEdit>(this, GB1, u"eProxyServer", 130, 92, 300, 21);
    L107 = NetLabel(this, GB1, u"L107", u"Port:", 12, 122, 110);
    eProxyPort = NetControl<TVUXEdit>(this, GB1, u"eProxyPort", 130, 118, 80, 21);
    L108 = NetLabel(this, GB1, u"L108", u"User name:", 12, 148, 110);
    eProxyUser = NetControl<TVUXEdit>(this, GB1, u"eProxyUser", 130, 144, 300, 21);
    L98 = NetLabel(this, GB1, u"L98", u"Password:", 12, 174, 110);
    eProxyPass = NetControl<TVUXEdit>(this, GB1, u"eProxyPass", 130, 170, 300, 21);
    eProxyPass->SetPasswordChar(true);
    // Matches the starting state, in which CB3 has not been checked; CB3Click changes it later.
    for (TVUXLabel* label : {L106, L107, L108, L98})
        label->SetEnabled(false);
    for (TVUXEdit* edit : {eProxyServer, eProxyPort, eProxyUser, eProxyPass}) {
        edit->SetEnabled(false);
        edit->SetColor(clWhite);
        edit->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameNet::DoModified);
    }
    // Attached after the starting values are set, so building the page does not report a
    // modification through these handlers.
    seTimeOut->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameNet::DoModified);
    seNetBufferSize->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameNet::DoModified);
    edUserAgent->OnChange = TNotifyEvent(this, &TZOLVOptionsFrameNet::DoModified);
}

void TZOLVOptionsFrameNet::LoadConfig() {
    TVUXWebSettings* web = WebSettings();
    // The same limits as in the constructor; a change of the range has to be made in both places.
    seTimeOut->OptionsValue()->SetMinValue(Variant(Integer(1000)));
    seTimeOut->OptionsValue()->SetMaxValue(Variant(Integer(30000)));
    seTimeOut->SetValue(Variant(web->ConnectionTimeOut()));
    seNetBufferSize->SetValue(Variant(BassNetBuffer));
    edUserAgent->SetText(BassNetUserAgent);
    // With notification, so the proxy controls take their state.
    CB1->SetStateWithNotify(web->ConnectionMode == ncmDirect);
    // A mode equal to none of the three would leave all the buttons off, and SaveConfig would then
    // store ncmDirect.
    CB2->SetStateWithNotify(web->ConnectionMode == ncmSystemDefaults);
    CB3->SetStateWithNotify(web->ConnectionMode == ncmUserDefined);
    // The proxy fields are filled in every mode, so a stored server stays visible, greyed, while
    // another mode is in use.
    eProxyPort->SetText(web->Proxy.ServerPort);
    eProxyServer->SetText(web->Proxy.Server);
    eProxyUser->SetText(web->Proxy.UserName);
    eProxyPass->SetText(web->Proxy.UserPass);
}

void TZOLVOptionsFrameNet::SaveConfig() {
    TVUXWebSettings* web = WebSettings();
    BassNetUserAgent = edUserAgent->Text();
    BassNetBuffer = seNetBufferSize->Value().AsInteger();
    // CB2 is asked first, then CB3; with neither checked the result is the direct connection, so
    // CB1 itself is never read.
    web->ConnectionMode = CB2->GetChecked()   ? ncmSystemDefaults
                          : CB3->GetChecked() ? ncmUserDefined
                                              : ncmDirect;
    web->SetConnectionTimeOut(seTimeOut->Value().AsInteger());
    // Stored in every mode, from disabled edits too: changing to a direct connection and back does
    // not lose the server.
    web->Proxy.Server = eProxyServer->Text();
    web->Proxy.ServerPort = eProxyPort->Text();
    web->Proxy.UserName = eProxyUser->Text();
    web->Proxy.UserPass = eProxyPass->Text();
}

void TZOLVOptionsFrameNet::CB3Click(TObject*) {
    // Reads CB3 and not the sender, so the result is the same whichever of the three buttons
    // raised the event.
    const bool own = CB3->GetChecked();
    for (TVUXLabel* label : {L106, L107, L108, L98})
        label->SetEnabled(own);
    for (TVUXEdit* edit : {eProxyServer, eProxyPort, eProxyUser, eProxyPass})
        edit->SetEnabled(own);
    Modified();
}

void ZOLVRegisterOptionsFrameNet(TZOLVCustomOptionsDialogFrames* frames, bool isChild) {
    frames->AddFrame(OptionsFrameClass<TZOLVOptionsFrameNet>(), isChild);
}
