/*
 * Checks which texts count as holding a long word, and how a plain and a rich editor change their
 * wrap mode as such words come and go. The helpers take a QWidget and branch on its kind, so one
 * test body can run over both entries of a table of factories. Tests change the text through the
 * editor or a QTextCursor, then read back the mode, the text and, where line ends matter, the
 * layout. The last test puts a time limit on showing and editing a word of a megabyte.
 */
#include <q7/longwords.h>

#include "watchdog.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <functional>
#include <memory>

namespace {

// A word of n letters, none repeated next to another.
QString Word(qsizetype n)
{
    QString w(n, u'a');
    // Indexes divisible by 7 get a letter from b to u: 0 gives b, 7 gives i, 21 gives c. With
    // nothing but letters, the word has no place inside it to end a line.
    for (qsizetype i = 0; i < n; i += 7)
        w[i] = QChar(u'b' + int(i % 20));
    return w;
}

// The two kinds of editor the program shows texts in, each given to wrapLongWords.
struct Editor {
    const char* kind;
    // A factory rather than a widget, because the table is built before main, when there is no
    // QApplication yet and a QWidget must not be made.
    std::function<std::unique_ptr<QWidget>()> make;
};

QTextDocument* DocumentOf(QWidget& w)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&w))
        return plain->document();
    // The cast is unchecked: a widget that is not a QPlainTextEdit has to be a QTextEdit.
    return static_cast<QTextEdit&>(w).document();
}

QTextOption::WrapMode ModeOf(QWidget& w)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&w))
        return plain->wordWrapMode();
    return static_cast<QTextEdit&>(w).wordWrapMode();
}

// setPlainText also clears the undo history, so a later undo reaches back only to edits made after
// this call.
void SetText(QWidget& w, const QString& text)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&w))
        plain->setPlainText(text);
    else
        static_cast<QTextEdit&>(w).setPlainText(text);
}

QString TextOf(QWidget& w)
{
    return DocumentOf(w)->toPlainText();
}

// The block laid out at the editor's width, to its end.
QTextLayout* LaidOut(QWidget& w, int blockNumber)
{
    QTextDocument* doc = DocumentOf(w);
    // The two calls below are made for their effect. A plain layout fills a block with lines when
    // asked for its rectangle; a rich one works lazily, and asking for the document's size makes
    // it finish. Without them the layout returned could have no lines, or only some.
    const QTextBlock block = doc->findBlockByNumber(blockNumber);
    (void)doc->documentLayout()->blockBoundingRect(block);
    (void)doc->documentLayout()->documentSize();
    return block.layout();
}

const Editor editors[] = {
    {"plain",
     [] {
         auto e = std::make_unique<QPlainTextEdit>();
         q7::wrapLongWords(*e);
         return std::unique_ptr<QWidget>(std::move(e));
     }},
    {"rich",
     [] {
         auto e = std::make_unique<QTextEdit>();
         q7::wrapLongWords(*e);
         return std::unique_ptr<QWidget>(std::move(e));
     }},
};

}

TEST(LongWords, ARunWithNoPlaceToEndALineLongerThanAWordIsOne)
{
    // The first two forbid a line end beside them; the zero width space offers one without showing
    // a blank.
    const QString nbsp(QChar(0x00A0)), joiner(QChar(0x2060)), zwsp(QChar(0x200B));
    // Runs are measured without the blanks they end with: 256 letters and a space are 257
    // characters up to the boundary, yet not a long word. Total length does not matter either:
    // twenty words of 200 letters parted by zero width spaces pass 4000 characters, but no run in
    // them passes 256.
    const struct {
        const char* what;
        QString text;
        bool holds;
    } cases[] = {
        {"nothing", QString(), false},
        {"words", QStringLiteral("Roboty ziemne wykonywane koparkami ").repeated(100), false},
        {"a word of the longest", Word(q7::LongWord), false},
        {"a word one longer", Word(q7::LongWord + 1), true},
        {"the longest between words", QStringLiteral("wykop ") + Word(q7::LongWord) + QStringLiteral(" ręczny"), false},
        {"one longer between words", QStringLiteral("wykop ") + Word(q7::LongWord + 1) + QStringLiteral(" ręczny"), true},
        {"one longer at the end", QStringLiteral("wykop ") + Word(q7::LongWord + 1), true},
        {"words joined by non-breaking spaces", (QStringLiteral("ab") + nbsp).repeated(200), true},
        {"words with blanks and joiners", (QStringLiteral("ab ") + joiner).repeated(200), true},
        {"words joined by hyphens", QStringLiteral("ab-").repeated(200), false},
        {"a word with places to end a line in it", (Word(200) + zwsp).repeated(20), false},
        {"ideographs", QString(1000, QChar(0x6C34)), false},
        {"lines of a block", (Word(200) + QChar(QChar::LineSeparator)).repeated(20), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q7::holdsLongWord(c.text), c.holds) << c.what;
}

TEST(LongWords, AnEditorWrapsAnywhereOnlyWhileItsTextHoldsALongWord)
{
    const QString words = QStringLiteral("Roboty ziemne wykonywane koparkami podsiębiernymi ").repeated(20);
    // 384 letters: long enough to count as a long word, while each half, at 192, is not. The split
    // at the end of the loop relies on both.
    const QString longWord = Word(q7::LongWord * 3 / 2);
    for (const Editor& e : editors) {
        SCOPED_TRACE(e.kind);
        const std::unique_ptr<QWidget> w = e.make();
        w->resize(300, 120);
        w->show();
        const QTextOption::WrapMode own = ModeOf(*w);
        // The default of both editors. The steps below need a mode that ends lines between words,
        // since others are left alone.
        ASSERT_EQ(own, QTextOption::WrapAtWordBoundaryOrAnywhere);

        // Words: lines end between them, as the editor's own mode has it.
        SetText(*w, words);
        QTextLayout* layout = LaidOut(*w, 0);
        // Fatal, as the loop below would check little or nothing on a text of few lines.
        ASSERT_GT(layout->lineCount(), 3);
        // The last line is left out: it ends because the text does, not because of wrapping.
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The block starts the document, so positions in the line index words directly. A
            // blank as the line's last character means that no word was cut.
            EXPECT_EQ(words.at(line.textStart() + line.textLength() - 1), u' ') << i;
        }
        EXPECT_EQ(ModeOf(*w), own);

        // Each way a long word comes in, and goes.
        SetText(*w, longWord);
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);
        EXPECT_EQ(TextOf(*w), longWord);
        EXPECT_GT(LaidOut(*w, 0)->lineCount(), 3);
        SetText(*w, words);
        EXPECT_EQ(ModeOf(*w), own);
        // Edits go to the document behind the widget's back, so the mode has to follow the
        // document's changes and not calls to the editor.
        QTextCursor c(DocumentOf(*w));
        c.movePosition(QTextCursor::End);
        c.insertText(longWord);   // typed or pasted
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);
        EXPECT_EQ(TextOf(*w), words + longWord);
        // Takes the insertion out in one step. The changed block is short again, but the mode may
        // return only because no other block holds a long word.
        DocumentOf(*w)->undo();
        EXPECT_EQ(TextOf(*w), words);
        EXPECT_EQ(ModeOf(*w), own);
        DocumentOf(*w)->redo();
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);

        // A long word in one paragraph of several: an edit elsewhere keeps it anywhere; the
        // word made two gives the words their own mode back.
        SetText(*w, words + u'\n' + words + u'\n' + longWord);
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);
        // A new cursor stands at position 0, so the insertion lands in the first paragraph, two
        // blocks before the long word. The changed block alone would not justify keeping the mode.
        c = QTextCursor(DocumentOf(*w));
        c.insertText(QStringLiteral("Wykop "));
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);
        // 192 letters into the last block; the blank leaves two runs of 192, neither over the
        // limit of 256.
        c.setPosition(DocumentOf(*w)->lastBlock().position() + longWord.size() / 2);
        c.insertText(QStringLiteral(" "));
        EXPECT_EQ(ModeOf(*w), own);
        EXPECT_EQ(TextOf(*w), QStringLiteral("Wykop ") + words + u'\n' + words + u'\n' + longWord.left(longWord.size() / 2)
                                  + u' ' + longWord.mid(longWord.size() / 2));
    }
}

TEST(LongWords, AnEditorThatDoesNotEndLinesBetweenWordsIsLeftAsItIs)
{
    // 1024 letters, which would switch the mode of an editor that ends its lines between words.
    const QString longWord = Word(4 * q7::LongWord);
    const struct {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        // The mode expected at the end. Turning line wrapping off does not touch the word wrap
        // mode, so the first two cases still report the default.
        QTextOption::WrapMode mode;
    } cases[] = {
        {"a plain editor with no wrapping",
         [] {
             auto e = std::make_unique<QPlainTextEdit>();
             e->setLineWrapMode(QPlainTextEdit::NoWrap);
             q7::wrapLongWords(*e);
             return std::unique_ptr<QWidget>(std::move(e));
         },
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a rich editor with no wrapping",
         [] {
             auto e = std::make_unique<QTextEdit>();
             e->setLineWrapMode(QTextEdit::NoWrap);
             q7::wrapLongWords(*e);
             return std::unique_ptr<QWidget>(std::move(e));
         },
         QTextOption::WrapAtWordBoundaryOrAnywhere},
        {"a plain editor that wraps anywhere",
         [] {
             auto e = std::make_unique<QPlainTextEdit>();
             // Set before wrapLongWords, which notes the editor's own mode when it is called.
             e->setWordWrapMode(QTextOption::WrapAnywhere);
             q7::wrapLongWords(*e);
             e->setPlainText(QStringLiteral("Roboty ziemne"));
             return std::unique_ptr<QWidget>(std::move(e));
         },
         QTextOption::WrapAnywhere},
        {"a rich editor that keeps its lines",
         [] {
             auto e = std::make_unique<QTextEdit>();
             e->setWordWrapMode(QTextOption::ManualWrap);
             q7::wrapLongWords(*e);
             return std::unique_ptr<QWidget>(std::move(e));
         },
         QTextOption::ManualWrap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QWidget> w = c.make();
        w->show();
        SetText(*w, longWord);
        EXPECT_EQ(ModeOf(*w), c.mode);
        EXPECT_EQ(TextOf(*w), longWord);
    }
}

TEST(LongWords, APlainEditorKeepsItsTextAndItsDocumentsSettings)
{
    QPlainTextEdit e;
    e.setPlainText(QStringLiteral("Wykop\nręczny"));
    // Unlike Qt's defaults of no block limit and a margin of 4, so a setting that was not carried
    // over would show.
    e.document()->setMaximumBlockCount(50);
    e.document()->setDocumentMargin(7);
    QFont font = e.document()->defaultFont();
    font.setPointSize(17);
    e.document()->setDefaultFont(font);
    // Kept for its address only; it is not used as a document once the editor has been given
    // another.
    QTextDocument* before = e.document();
    q7::wrapLongWords(e);
    EXPECT_NE(e.document(), before);
    EXPECT_EQ(e.toPlainText(), QStringLiteral("Wykop\nręczny"));
    EXPECT_EQ(e.document()->maximumBlockCount(), 50);
    EXPECT_EQ(e.document()->documentMargin(), 7);
    EXPECT_EQ(e.document()->defaultFont().pointSize(), 17);
    // QPlainTextEdit accepts only documents whose layout derives from this class.
    EXPECT_TRUE(qobject_cast<QPlainTextDocumentLayout*>(e.document()->documentLayout()));
}

TEST(LongWords, AWordOfAMegabyteIsShownAndEditedInTimeGrowingWithItsLength)
{
    // Qt looked through the rest of the word on every line of it: minutes of processor time
    // for a megabyte (a text of the same length in words takes a second).
    const QString word = Word(1024 * 1024);
    // Armed anew for each stage, with a label naming the editor and what was being done.
    q7test::Watchdog dog(std::chrono::seconds(30));
    for (const Editor& e : editors) {
        SCOPED_TRACE(e.kind);
        const std::unique_ptr<QWidget> w = e.make();
        w->resize(400, 60);
        w->show();
        dog.arm(std::string(e.kind) + ": shown");
        SetText(*w, word);
        // Runs the pending layout and paint events now, so that their cost falls within the timed
        // stage.
        QCoreApplication::processEvents();
        // Its end shown: laid out whole.
        QTextCursor c(DocumentOf(*w));
        // Bringing the end into view needs the lines before it, not just those that fit into 60
        // pixels of height.
        c.movePosition(QTextCursor::End);
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w.get())) {
            plain->setTextCursor(c);
            plain->ensureCursorVisible();
        } else {
            static_cast<QTextEdit&>(*w).setTextCursor(c);
            static_cast<QTextEdit&>(*w).ensureCursorVisible();
        }
        QCoreApplication::processEvents();
        // 1000 lines would mean about 1048 letters in each, far more than 400 pixels can show, so
        // a word laid out to its end passes this easily.
        EXPECT_GT(LaidOut(*w, 0)->lineCount(), 1000);
        // A letter typed in its middle.
        dog.arm(std::string(e.kind) + ": typed in");
        // The word fills one block, so a single letter has the whole megabyte laid out again. Both
        // sides stay joined through the x, hence the mode expected below.
        c.setPosition(word.size() / 2);
        c.insertText(QStringLiteral("x"));
        QCoreApplication::processEvents();
        dog.disarm();
        EXPECT_EQ(TextOf(*w).size(), word.size() + 1);
        EXPECT_EQ(ModeOf(*w), QTextOption::WrapAnywhere);
    }
}
