#pragma once

#include <QString>

#include <vector>

// A program directory System-Guard watches beside the system directory.
struct SystemGuardPlace
{
    QString settingName; // its switch (guard/WatchSwitches.h)
    QString directory;   // absolute, ends in '/'
};

// Where System-Guard looks beside the system directory, and how it knows
// which files the package manager owns. Built from the environment for the
// program, by hand for tests.
struct SystemGuardPlaces
{
    // In listing order. Empty: only the system directory is watched.
    std::vector<SystemGuardPlace> places;
    // dpkg's administrative directory (holding info/*.list, updates/ and
    // diversions); empty: no file counts as a package's.
    QString packageDatabase;
    // Put before every path the package database names ("" for /).
    QString root;
    // How long the package database must have been left alone before a new
    // file that no package owns is reported: an upgrade in progress puts
    // files in place before it lists them.
    int packageSettleSeconds = 60;

    // The places of this desktop: ~/.local/bin, ~/bin, /usr/local/bin,
    // /usr/local/sbin, /usr/bin, /usr/sbin, /usr/local/lib and the multiarch
    // library directory, and /var/lib/dpkg. The home places follow $HOME;
    // the others are looked for under $TARVOLT_SYSTEM_ROOT when it is set.
    static SystemGuardPlaces fromEnvironment();

    // "/usr/lib/" and the multiarch triplet of this build, with a closing '/'
    // ("/usr/lib/x86_64-linux-gnu/"); "/usr/lib/" where there is none.
    static QString multiarchLibDir();
};
