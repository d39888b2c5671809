#pragma once
// Qt's own file dialog saves its history, last folder, view mode, sidebar and
// column layout in the user's configuration folder when it closes, and reads
// them back when the next one opens. The program writes and reads no
// configuration: this points Qt's settings files at a folder that can never
// exist, so nothing is read and every write fails quietly. Safe to call often;
// every file dialog calls it before Qt builds its widgets.
void keepNoDialogState();

// Where Qt's settings files are looked for from then on.
const char* dialogStateFolder();
