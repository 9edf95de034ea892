/*
 * Reports refused dialog fields and reads typed numbers, so that "12,5" gives 12.5; blank text
 * counts as no number.
 */
#include "Q7CEstDlgUtil.h"

#include <OxBoxes.h>
#include <q7/numtext.h>

#include <QLineEdit>

namespace estdlg {

void Refuse(QWidget* field, const QString& message)
{
    ErrorBox(message);
    if (field)
        field->setFocus();
}

bool ReadNumber(const QLineEdit* edit, double& out)
{
    QString text = edit->text().trimmed();
    text.replace(u',', u'.');
    return !text.isEmpty() && q7::tryStrToFloat(text, out);
}

}
