// The transfers' place in the program: the result pane's content (pane
// 105), the frame the transfer dialogs talk to, and the main frame's
// upload, download, compare and conversion commands with their enable
// rules. Call once at start-up, after the program object exists and before
// the main frame is made.
#pragma once

#include <QString>

namespace corvane::shell {
class CHalvexApp;
class CMainFrame;
}

namespace corvane::transfer {

// Command ids of the frame's menus, toolbar and run-time menu.
enum TransferCommand : int {
    IdUpload = 32953,
    IdUploadButton = 32990,
    IdRunUpload = 712,
    IdDownload = 32939,
    IdDownloadButton = 32991,
    IdRunDownload = 713,
    IdCompare = 32940,
    IdCompareButton = 32992,
    IdRunCompare = 714,
    IdConvertParmFile = 32942,
    IdRunConvertParmFile = 705,
};

void registerTransfer(shell::CHalvexApp &app);

// The commands on one frame (registerTransfer adds this to the frame's
// commands).
void RegisterTransferCommands(shell::CMainFrame &frame, shell::CHalvexApp &app);

void OnUpload(shell::CMainFrame &frame);
void OnDownload(shell::CMainFrame &frame);
void OnCompare(shell::CMainFrame &frame);
// Clears the frame's two conversion paths, runs the conversion dialog and,
// on Convert, converts and reports the outcome; a converted file is opened.
void OnConvertParmFile(shell::CMainFrame &frame);

// The box text of a conversion's outcome (result 0: success).
QString ConvertOutcomeText(int result, const QString &source, const QString &target);

} // namespace corvane::transfer
