#pragma once
// Small things the estimate dialogs share.
#include <QString>

class QWidget;
class QLineEdit;

namespace estdlg {
// Shows the error box and puts the focus on the field the message speaks of.
void Refuse(QWidget* field, const QString& message);
// A number as the user types it: a comma or a point as the decimal separator.
bool ReadNumber(const QLineEdit* edit, double& out);
}
