// Texts of an estimate that are one word of a megabyte: the titles of the root (shown as the
// estimate opens) and of a chapter, and the description. The title's editor took minutes to
// lay such a word out (Qt looked through the rest of the word for a place between words on
// every line of it); the same megabyte in words opens in a second or two. Shown whole, in
// editors that end its lines anywhere, and kept as the file holds them.
#include "childtest.h"

#include "watchdog.h"

#include <Q7CPosPanel.h>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

#include <functional>

using namespace childtest;

namespace {

// A word of n letters, none repeated next to another.
QString Word(qsizetype n, char16_t first)
{
    QString w(n, u'a');
    for (qsizetype i = 0; i < n; i += 7)
        w[i] = QChar(char16_t(first + i % 20));
    return w;
}

// The lines the editor's text is laid out in, laid out to its end.
int LaidOutLines(QTextDocument& doc)
{
    (void)doc.documentLayout()->documentSize();
    int lines = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        (void)doc.documentLayout()->blockBoundingRect(b);
        lines += b.layout()->lineCount();
    }
    return lines;
}

}

TEST_F(ChildTest, TextsOfOneWordOfAMegabyteAreShownWholeAndKept)
{
    // Words joined by non-breaking spaces are one word too.
    QString rootTitle = Word(1024 * 1024, u'b');
    for (qsizetype i = 6; i < rootTitle.size(); i += 7)
        rootTitle[i] = QChar(0x00A0);
    const QString chapterTitle = Word(1024 * 1024, u'c'), positionTitle = QStringLiteral("Wykop ręczny");
    const QString description = Word(1024 * 1024, u'd');
    const QString file = dir + QStringLiteral("/slowo.q7x");
    {
        Estimate e(QStringLiteral("slowo"));
        e.root->Title = rootTitle;
        TQ7TopNode* a = e.Chapter(e.root, chapterTitle);
        e.Position(a, positionTitle, 2, 10);
        e.data.SetDescription(description);
        ASSERT_TRUE(e.Save(file));
    }
    q7test::Watchdog dog("opened", std::chrono::seconds(30));
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList());
    TQ7CPosPanel* panel = w->PosPanel();
    const QList<QTreeWidgetItem*> items = TreeItems(w->TreeView());
    ASSERT_EQ(items.size(), 3);
    const QString titles[] = {rootTitle, chapterTitle, positionTitle};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        dog.arm("shown: node " + std::to_string(i));
        ASSERT_TRUE(w->SelectItem(items[i]));
        // The title whole, its lines ending anywhere: as wide as the editor, one under another.
        // (its plain text would give non-breaking spaces as blanks)
        EXPECT_TRUE(panel->edHeader->document()->toRawText() == titles[i]);
        const int lines = LaidOutLines(*panel->edHeader->document());
        if (i == 2) {
            EXPECT_EQ(panel->edHeader->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
            EXPECT_EQ(lines, 1);
        } else {
            EXPECT_EQ(panel->edHeader->wordWrapMode(), QTextOption::WrapAnywhere);
            EXPECT_GT(lines, 1000);
        }
    }
    dog.arm("the description shown");
    auto* desc = w->findChild<QTextEdit*>(QStringLiteral("reDesc"));
    ASSERT_NE(desc, nullptr);
    auto* pages = w->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    ASSERT_NE(pages, nullptr);
    for (int t = 0; t < pages->count(); ++t)
        if (pages->tabText(t) == QStringLiteral("Opis"))
            pages->setCurrentIndex(t);
    QCoreApplication::processEvents();
    ASSERT_TRUE(desc->isVisible());
    EXPECT_TRUE(desc->toPlainText() == description);
    EXPECT_EQ(desc->wordWrapMode(), QTextOption::WrapAnywhere);
    EXPECT_GT(LaidOutLines(*desc->document()), 1000);
    dog.disarm();

    // Shown is no change: nothing to ask on closing, the file as it was. Saved (as another
    // file) and opened again: the same texts.
    EXPECT_FALSE(w->Data().IsModified());
    const QByteArray before = ReadBytes(file);
    const QString saved = dir + QStringLiteral("/slowo-zapisany.q7x");
    dog.arm("saved and opened again");
    ASSERT_TRUE(w->Save(saved));
    EXPECT_TRUE(Close(w));
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(ReadBytes(file), before);
    w = Open(saved);
    ASSERT_NE(w, nullptr);
    dog.disarm();
    const TQ7Node* root = w->Data().Nodes->Root;
    EXPECT_TRUE(root->Title == rootTitle);
    ASSERT_EQ(root->Children.size(), 1);
    EXPECT_TRUE(root->Children[0]->Title == chapterTitle);
    ASSERT_EQ(root->Children[0]->Children.size(), 1);
    EXPECT_TRUE(root->Children[0]->Children[0]->Title == positionTitle);
    EXPECT_TRUE(w->Data().DescriptionText() == description);
    EXPECT_EQ(Boxes(), QStringList());
}

TEST_F(ChildTest, EveryEditorOfTheWindowEndsTheLinesOfALongWordAnywhere)
{
    // The window's editors of texts from the file (the title, the description, the messages
    // that name a position by its title, the information): each lays a word out in lines
    // ending anywhere, and words in lines ending between them.
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/wzor.q7x")));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->SelectItem(TreeItems(w->TreeView()).at(1)));
    const QString longWord = Word(4096, u'b');
    for (const char* name : {"edHeader", "reDesc", "reMsgs", "reInfo"}) {
        SCOPED_TRACE(name);
        QTextDocument* doc = nullptr;
        std::function<QTextOption::WrapMode()> mode;
        if (auto* plain = w->findChild<QPlainTextEdit*>(QLatin1String(name))) {
            doc = plain->document();
            mode = [plain] { return plain->wordWrapMode(); };
        } else if (auto* rich = w->findChild<QTextEdit*>(QLatin1String(name))) {
            doc = rich->document();
            mode = [rich] { return rich->wordWrapMode(); };
        }
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(mode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        c.insertText(longWord);
        EXPECT_EQ(mode(), QTextOption::WrapAnywhere);
        c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, int(longWord.size()));
        c.removeSelectedText();
        EXPECT_EQ(mode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    w->Data().SetModified(false);
}
