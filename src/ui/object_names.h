/*
 * String constants, one for each named object, shared by the code that gives objects their names
 * and the code that looks them up, so both sides always spell a name the same way.
 */
#pragma once

// The objectName of every window, control, timer and tray menu entry: the windows set them, the
// window tests find controls by them.
namespace noctaris::ui::names {

// The top-level windows' values start with a capital letter and the controls' with a small one.
// Each value is a plain char array that can be handed straight to Qt's naming and lookup calls.
inline constexpr char mainWindow[] = "MainWindow";
inline constexpr char settingsWindow[] = "SettingsWindow";
inline constexpr char addAddressWindow[] = "AddAddressWindow";
inline constexpr char deleteAddressWindow[] = "DeleteAddressWindow";
inline constexpr char harvestWindow[] = "HarvestWindow";
// Every value in this namespace is distinct. A lookup by name yields one match, so two objects
// that shared a name would leave one of them unreachable by it.
inline constexpr char junkListCaption[] = "junkListCaption";
inline constexpr char countLabel[] = "countLabel";
inline constexpr char busyLabel[] = "busyLabel";
inline constexpr char junkList[] = "junkList";
inline constexpr char lastCountLabel[] = "lastCountLabel";
inline constexpr char harvestButton[] = "harvestButton";
inline constexpr char clearListButton[] = "clearListButton";
inline constexpr char checkButton[] = "checkButton";
inline constexpr char addAddressButton[] = "addAddressButton";
inline constexpr char deleteAddressButton[] = "deleteAddressButton";
inline constexpr char pauseBox[] = "pauseBox";
inline constexpr char exportButton[] = "exportButton";
inline constexpr char settingsButton[] = "settingsButton";
inline constexpr char mailboxCaption[] = "mailboxCaption";
inline constexpr char mailboxLabel[] = "mailboxLabel";
// A timer is a QObject, so it carries an objectName like the controls and is found the same way.
inline constexpr char checkTimer[] = "checkTimer";
inline constexpr char mailboxChoiceCaption[] = "mailboxChoiceCaption";
inline constexpr char driveBox[] = "driveBox";
inline constexpr char folderList[] = "folderList";
inline constexpr char timerCaption[] = "timerCaption";
inline constexpr char timerBox[] = "timerBox";
inline constexpr char providerVerdictBox[] = "providerVerdictBox";
inline constexpr char minutesCaption[] = "minutesCaption";
inline constexpr char okButton[] = "okButton";
inline constexpr char addressCaption[] = "addressCaption";
inline constexpr char addressText[] = "addressText";
inline constexpr char nameCaption[] = "nameCaption";
inline constexpr char nameText[] = "nameText";
inline constexpr char registerButton[] = "registerButton";
inline constexpr char searchText[] = "searchText";
inline constexpr char searchButton[] = "searchButton";
inline constexpr char deleteCaption[] = "deleteCaption";
inline constexpr char addressBox[] = "addressBox";
inline constexpr char deleteAllButton[] = "deleteAllButton";
inline constexpr char deleteButton[] = "deleteButton";
inline constexpr char progressBar[] = "progressBar";
inline constexpr char harvestTimer[] = "harvestTimer";
inline constexpr char harvestCancelButton[] = "harvestCancelButton";
// QAction and QMenu are QObjects too, so the tray menu's entries are named and found like widgets.
inline constexpr char trayIcon[] = "trayIcon";
inline constexpr char trayMenu[] = "trayMenu";
inline constexpr char showWindowAction[] = "showWindowAction";
inline constexpr char checkAction[] = "checkAction";
inline constexpr char pauseAction[] = "pauseAction";
inline constexpr char quitAction[] = "quitAction";

// Being inline, each array is a single object across every translation unit that includes this
// header, so a new name needs only this one line.
inline constexpr char junkListMenu[] = "junkListMenu";
inline constexpr char trashListAction[] = "trashListAction";
inline constexpr char importAction[] = "importAction";
inline constexpr char importProgress[] = "importProgress";
inline constexpr char trialCheckAction[] = "trialCheckAction";
inline constexpr char trashWindow[] = "TrashWindow";
inline constexpr char trashCaption[] = "trashCaption";
inline constexpr char trashCountLabel[] = "trashCountLabel";
inline constexpr char trashList[] = "trashList";

inline constexpr char previewPane[] = "previewPane";
inline constexpr char restoreShortcut[] = "restoreShortcut";
inline constexpr char undoShortcut[] = "undoShortcut";
inline constexpr char restoreSelectedAction[] = "restoreSelectedAction";
inline constexpr char undoAction[] = "undoAction";
inline constexpr char previewButton[] = "previewButton";
inline constexpr char previewAction[] = "previewAction";
inline constexpr char junkListArea[] = "junkListArea";
inline constexpr char trashListArea[] = "trashListArea";
inline constexpr char previewText[] = "previewText";
// OwnAddressesPanel places its caption, text box, propose button and both check boxes under the
// five names that follow.
inline constexpr char ownAddressesPanel[] = "ownAddressesPanel";
inline constexpr char ownAddressesCaption[] = "ownAddressesCaption";
inline constexpr char ownAddressesText[] = "ownAddressesText";
inline constexpr char proposeOwnButton[] = "proposeOwnButton";
inline constexpr char recipientsAfterSendBox[] = "recipientsAfterSendBox";
inline constexpr char harvestRecipientsBox[] = "harvestRecipientsBox";

}  // namespace noctaris::ui::names
