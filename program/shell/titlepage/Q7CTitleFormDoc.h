#pragma once
// The form document window as the estimate window's title page ("Beta" = 1): installed as the
// title form factory when the program starts.
#include "Q7CTitlePage.h"

// Opens the template's form in a form document window (nil when the file cannot be read,
// after the filer's error box).
std::unique_ptr<TQ7CTitleForm> OpenFormTitlePage(QWidget* parent, const QString& templateFile, const QString& formName);
// SetTitleFormFactory(OpenFormTitlePage).
void InstallFormTitlePages();
