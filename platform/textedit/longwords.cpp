#include "q7/longwords.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace q7 {

bool holdsLongWord(QStringView text)
{
    if (text.size() <= LongWord)
        return false;
    // The places Qt's layout may end a line at are those of the line boundaries.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text.data(), text.size());
    // A run between two of them ends with the blanks the line may end after.
    const auto longer = [&](qsizetype from, qsizetype to) {
        while (to > from && text[to - 1].isSpace())
            --to;
        return to - from > LongWord;
    };
    qsizetype last = 0;
    for (qsizetype at = lines.toNextBoundary(); at >= 0; at = lines.toNextBoundary()) {
        if (longer(last, at))
            return true;
        last = at;
    }
    return longer(last, text.size());
}

namespace {

// The wrapping of one editor (a QPlainTextEdit or a QTextEdit): its own mode, or anywhere.
template <class Edit>
class TWrap {
public:
    explicit TWrap(Edit& edit) : m_edit(edit), m_own(edit.wordWrapMode()) {}

    // Before Qt lays out the change of the blocks from..to: lines end anywhere when one of them
    // holds a long word, and as the editor's own mode says again once no block does. True when
    // the mode changed, which has Qt lay the whole document out anew.
    bool Fit(const QTextDocument& doc, int from, int to)
    {
        if (!Wraps())
            return false;
        const bool anywhere = m_edit.wordWrapMode() == QTextOption::WrapAnywhere;
        for (QTextBlock b = doc.findBlock(from); b.isValid() && b.position() <= to; b = b.next())
            if (holdsLongWord(b.text()))
                return !anywhere && Set(QTextOption::WrapAnywhere);
        if (!anywhere)
            return false;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            if (holdsLongWord(b.text()))
                return false;
        return Set(m_own);
    }

    // Before the block is laid out.
    bool FitBlock(const QTextBlock& block)
    {
        return Wraps() && m_edit.wordWrapMode() != QTextOption::WrapAnywhere && holdsLongWord(block.text())
               && Set(QTextOption::WrapAnywhere);
    }

    bool Setting() const { return m_setting; }

private:
    bool Wraps() const
    {
        return (m_own == QTextOption::WordWrap || m_own == QTextOption::WrapAtWordBoundaryOrAnywhere)
               && m_edit.lineWrapMode() != Edit::NoWrap;
    }
    bool Set(QTextOption::WrapMode mode)
    {
        m_setting = true;
        m_edit.setWordWrapMode(mode);
        m_setting = false;
        return true;
    }

    Edit& m_edit;
    const QTextOption::WrapMode m_own;
    bool m_setting = false;
};

// A plain editor lays a block out as soon as it is asked where the block is, also within an edit
// of the text before its layout hears of the change (setPlainText selects what it put in): the
// mode is fitted to the block first.
class TLongWordLayout : public QPlainTextDocumentLayout {
public:
    TLongWordLayout(QTextDocument* doc, QPlainTextEdit& edit) : QPlainTextDocumentLayout(doc), m_wrap(edit) {}

    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        if (!m_wrap.Setting() && block.isValid() && block.layout()->lineCount() == 0)
            m_wrap.FitBlock(block);
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        // A new mode has told the layout of the whole document: nothing is left to lay out.
        if (!m_wrap.Setting() && m_wrap.Fit(*document(), from, from + added))
            return;
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

private:
    mutable TWrap<QPlainTextEdit> m_wrap;
};

}

void wrapLongWords(QPlainTextEdit& edit)
{
    QTextDocument* old = edit.document();
    const QString text = old->isEmpty() ? QString() : old->toPlainText();
    auto* doc = new QTextDocument(&edit);
    doc->setDocumentLayout(new TLongWordLayout(doc, edit));
    doc->documentLayout()->setPaintDevice(old->documentLayout()->paintDevice());
    doc->setDefaultFont(old->defaultFont());
    doc->setDocumentMargin(old->documentMargin());
    doc->setMaximumBlockCount(old->maximumBlockCount());
    doc->setUndoRedoEnabled(old->isUndoRedoEnabled());
    edit.setDocument(doc);
    if (!text.isEmpty())
        edit.setPlainText(text);
}

void wrapLongWords(QTextEdit& edit)
{
    // A rich editor's layout lays out what changed once told of it, after the change's signal.
    auto wrap = std::make_shared<TWrap<QTextEdit>>(edit);
    QTextDocument* doc = edit.document();
    QObject::connect(doc, &QTextDocument::contentsChange, &edit, [wrap, doc](int from, int, int added) {
        if (!wrap->Setting())
            wrap->Fit(*doc, from, from + added);
    });
}

}
