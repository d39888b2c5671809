#pragma once
// Parts of a program that need heavy libraries (Qt Gui for icons and metafiles,
// Qt Charts for ROC pictures) live in small modules opened on first use, so a
// process that never needs them never loads those libraries.
#include <string>

// The running program's folder, with a trailing slash; empty when unknown.
std::string thisProgramsFolder();

// Opens the module `fileName`: beside the running program, else at
// `fromBindir` relative to the program's folder (where an installation puts
// it), else at `built` (where this build made it); then returns its entry
// point `entry`. Never unloaded. Throws UserError("Cannot load the <what>
// <path>: <reason>") when no candidate loads or the entry is missing.
void* pluginEntry(const std::string& what, const std::string& fileName, const std::string& fromBindir,
                  const std::string& built, const char* entry);
