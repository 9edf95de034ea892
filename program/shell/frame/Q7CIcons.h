#pragma once
// The program's own pictures of its windows, drawn here: the program's mark for the main window
// and its dialogs, a sheet of a cost estimate for the estimate windows. Without them the window
// system and the MDI frame show the toolkit's logo.
#include <QIcon>

QIcon ProgramIcon();
QIcon EstimateIcon();

// A tool-bar picture that looks switched off when its command is: the style greys a disabled
// picture by its brightness, which leaves a black one as black as it was. Here the disabled
// look is the picture in grey, faded.
QIcon ToolBarIcon(const QIcon& source);
