#pragma once

#include <QString>
#include <QtGlobal>

// What a detection row carries besides its text, in parts a machine reader
// of the events can filter on (the journal sender sends them as fields).
// Rows that are not detections carry none: kind None.
//
// The outside texts here (host names, paths, entry names and data) are held
// as the guards hold them: a file name in the lossless form of
// decodeFileName (text/DisplayText.h), so its bytes can be sent as the file
// system holds them; nothing in them is made visible or cut.
struct EventFields
{
    enum class Kind
    {
        None,
        Attack,   // a connection request on a trap port
        NewFile,  // a new program file in a watched directory
        NewEntry, // a new auto-start entry
    };
    // What the guard does with the detection beside logging it.
    enum class Disposition
    {
        None,
        Alerted, // the alert window is raised for it
        Silent,  // the guard is in silent mode: logged only
        Ignored, // no window, since another alert is on screen: logged only
    };

    Kind kind = Kind::None;
    Disposition disposition = Disposition::None;

    // Attack
    QString sourceIp;
    QString sourceHost;
    QString destinationIp;
    int destinationPort = 0;
    // Connection attempts the row stands for: more than one when attempts
    // too fast for a row each were counted together.
    qint64 attempts = 1;

    // New file
    QString filePath;     // the whole path
    qint64 fileSize = -1; // in bytes; -1 when the file was gone before it could be read

    // New auto-start entry
    QString entryName;
    QString entryData;     // what the entry starts, as read (a huge value only in part)
    QString entryLocation; // where it is kept: a registry key, a directory or a file
};
