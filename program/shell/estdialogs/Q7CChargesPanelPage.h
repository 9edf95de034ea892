#pragma once
// The overheads panel of the estimate dialogs as the variant host's charges page.
#include "Q7CChargesPage.h"

std::unique_ptr<TQ7ChargesPage> MakeChargesPanelPage(QWidget* parent);
// Makes the variant host dock the overheads panel (the program does this at start).
void InstallChargesPanelPage();
