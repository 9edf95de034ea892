/*
 * Shows one input with its unit, price and name, and below them a row for each estimate row that
 * uses it. ShowInput fills the labels and the grid under the document's Lock and then calls
 * Layout, which sizes the last column and the row heights. Layout runs again whenever the dialog
 * or the grid's viewport is resized. The m_filling flag keeps it out while the rows are
 * incomplete.
 */
#include "Q7CRmsUsed.h"

#include <Q7CData.h>
#include <Q7CGridHeader.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CUnits.h>
#include <RmsNode.h>
#include <q7/numtext.h>

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QLabel* BoldLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // Left to itself a QLabel guesses whether its text is rich text; plain text shows characters
    // such as < literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}
}

TFQ7CRmsUsed::TFQ7CRmsUsed(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CRmsUsed"));
    setWindowTitle(QStringLiteral("Lista wystąpień nakładu"));
    lbRmsSymbol = BoldLabel(this);
    lbRmsUnit = BoldLabel(this);
    lbRmsPrice = BoldLabel(this);
    lbRmsPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbRmsName = new QLabel(this);
    lbRmsName->setWordWrap(true);
    lbRmsName->setTextFormat(Qt::PlainText);
    sgUsers = new QTableWidget(this);
    sgUsers->setObjectName(QStringLiteral("sgUsers"));
    sgUsers->setColumnCount(3);
    sgUsers->setHorizontalHeaderLabels({QStringLiteral("Pozycja"), QStringLiteral("Ilość"), QStringLiteral("Opis/nagłówek pozycji")});
    sgUsers->verticalHeader()->hide();
    sgUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgUsers->setWordWrap(true);
    sgUsers->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column takes what the grid's panel leaves, whenever that is resized.
    sgUsers->viewport()->installEventFilter(this);
    auto* header = new QGridLayout;
    header->addWidget(lbRmsSymbol, 0, 0);
    header->addWidget(lbRmsUnit, 0, 1);
    header->addWidget(lbRmsPrice, 0, 2);
    header->addWidget(lbRmsName, 1, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&Zamknij"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(sgUsers, 1);
    layout->addWidget(buttons);
    resize(560, 400);
}

void TFQ7CRmsUsed::ShowInput(TRmsNode* node)
{
    m_filling = true;
    // A node without a document gives a null mutex, for which QMutexLocker does nothing. Otherwise
    // the Lock is held to the end of the method, because the rows and their positions are read
    // throughout.
    QMutexLocker locker(node->Data() ? &node->Data()->Lock : nullptr);
    lbRmsSymbol->setText(NakCodeToStr(node->RmsKey));
    lbRmsUnit->setText(UnitName(node->RmsUnit));
    lbRmsPrice->setText(q7::formatCurr(QStringLiteral("#0.00 zł"), node->RmsPrice.value_or(q7::Currency()), q7::polishFormat()));
    lbRmsName->setText(node->RmsName);
    const int users = int(node->Users->GetCount());
    // At least one data row, empty when no row uses the input.
    sgUsers->setRowCount(std::max(users, 1));
    // Blank cells clear what an earlier input left in row 0. With users present the loop below
    // replaces them, and the table deletes the replaced items.
    for (int c = 0; c < 3; ++c)
        sgUsers->setItem(0, c, new QTableWidgetItem());
    for (int i = 0; i < users; ++i) {
        const TQ7NakEx* row = node->Users->GetItem(i);
        const TQ7DatNode* pos = row->Node;
        const QString where = pos ? pos->GetNumberText() + u'\n' + pos->Catalogue + u'\n' + pos->Table : QString();
        sgUsers->setItem(i, 0, new QTableWidgetItem(where));
        auto* qty = new QTableWidgetItem(q7::formatFloat(QStringLiteral("#0.000"), row->Quantity, q7::polishFormat())
                                         + u'\n' + UnitName(node->RmsUnit));
        qty->setTextAlignment(Qt::AlignRight | Qt::AlignTop);
        sgUsers->setItem(i, 1, qty);
        sgUsers->setItem(i, 2, new QTableWidgetItem(pos ? pos->Title : QString()));
    }
    const QFontMetrics fm(sgUsers->font());
    sgUsers->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("01010101")) + 14);
    // Cleared before the call below, as Layout returns at once while the flag is set.
    m_filling = false;
    Layout();
}

void TFQ7CRmsUsed::Layout()
{
    if (m_filling)
        return;
    // With a viewport of 500 and columns of 90 and 100, the titles get 307 pixels. In a narrow
    // window the column stops at 100 and the grid scrolls sideways.
    const int rest = sgUsers->viewport()->width() - sgUsers->columnWidth(0) - sgUsers->columnWidth(1) - 3;
    const int width = std::max(100, rest);
    sgUsers->setColumnWidth(2, width);
    const QFontMetrics fm(sgUsers->font());
    for (int r = 0; r < sgUsers->rowCount(); ++r) {
        const QTableWidgetItem* title = sgUsers->item(r, 2);
        // Measures the wrapped title 5 pixels narrower than its column. A title 30 high gives a
        // row of 46, one 60 high a row of 64.
        const QRect box = fm.boundingRect(QRect(0, 0, std::max(width - 5, 1), 100000), Qt::TextWordWrap,
                                          title ? title->text() : QString());
        sgUsers->setRowHeight(r, std::max(42, box.height()) + 4);
    }
    // The titles sit 2 pixels in, each readable in its column.
    FitHeaderTexts(sgUsers, 2);
}

bool TFQ7CRmsUsed::eventFilter(QObject* watched, QEvent* event)
{
    // A vertical scroll bar that appears or goes changes the viewport's width without resizing the
    // dialog, so resizeEvent alone would miss it. The event is still passed on.
    if (watched == sgUsers->viewport() && event->type() == QEvent::Resize)
        Layout();
    return QDialog::eventFilter(watched, event);
}

void TFQ7CRmsUsed::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Layout();
}
