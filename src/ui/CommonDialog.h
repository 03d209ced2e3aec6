#pragma once

#include <QString>
#include <cstdint>

class QWidget;

// Arguments and results of ShowOpenDialog, in and out as plain values.
struct OpenDialogArgs
{
    QString fileName;  // in: initial name; out: full path of the chosen file
    QString fileTitle; // out: the bare file name
    bool fileMustExist = false;
    bool multiSelect = false;
    bool readOnly = false; // in and out
    bool hideReadOnly = false;
    QString filter;      // "Description|pattern|Description|pattern"; out: the chosen pair
    int filterIndex = 1; // 1-based; out: the chosen one, -1 when cancelled
    QString initialDir;
    QString title;
    QString defaultExt; // added to a typed name that has no extension
    QWidget* owner = nullptr;
    std::uint32_t flags = 0; // in and out
};

// Shows the file-open dialog; true with a full path in args.fileName when the
// user chose a file, false with empty results otherwise.
bool ShowOpenDialog(OpenDialogArgs& args);
