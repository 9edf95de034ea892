// "Bazy katalogów" on its own and docked in the settings window (offscreen).
#include "Q7CSocketsWin.h"

#include <Q7CConfig.h>
#include <Q7CConfigWindow.h>
#include <Q7CReg.h>
#include <q7/prompts.h>
#include <screenshots.h>
#include <testenv.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Covers the kinds of slot the grid must handle: one without a library path, an ordinary one, an
// empty one, and one with a text too long for a single line.
TQ7Sockets Table()
{
    TQ7Sockets t;
    auto add = [&](size_t slot, int no, const char* name, const char* vendor, const char* version, const char* lib) {
        // Growing the vector leaves the slots in between null, which is how slot 2 becomes the
        // empty one when slot 3 is added.
        if (t.size() <= slot)
            t.resize(slot + 1);
        auto s = std::make_unique<TQ7Socket>();
        // The number is independent of the slot: slot 3 carries -3, so the test can tell whether
        // the grid shows No or the index.
        s->No = no;
        s->Name = QString::fromUtf8(name);
        s->Vendor = QString::fromUtf8(vendor);
        s->Version = QString::fromUtf8(version);
        s->Library = QString::fromUtf8(lib);
        t[slot] = std::move(s);
    };
    add(0, 0, "IB6 (SQL) Q7Ctrl.q7b", "Tarvio (Standard)", "1.1", "");
    add(1, 1, "Katalogi Q7", "Tarvio", "2024.1", "/opt/q7/Q7Old.so");
    // slot 2 empty
    add(3, -3, "Katalogi branżowe z bardzo długą nazwą, która nie mieści się w jednym wierszu siatki",
        "Wydawnictwo", "", "/usr/local/lib/q7/katalogi/branzowe/Q7Old.so");
    return t;
}

QStringList Column(const QTableWidget& grid, int column)
{
    QStringList out;
    // Every cell must have an item, since item() gives null for a cell that was not filled.
    for (int r = 0; r < grid.rowCount(); ++r)
        out << grid.item(r, column)->text();
    return out;
}

TEST(SocketsWindow, OneRowPerFilledSlotWithNumberAndDescription)
{
    TQ7Sockets table = Table();
    // The widget refers to the table, so the table is declared first and destroyed last.
    TFQ7CSockets w(table);
    w.resize(400, 300);
    w.show();
    q7test::SaveScreenshot(w, QStringLiteral("SocketsWindow"));
    QTableWidget& grid = *w.Grid();
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), QStringLiteral("Numer"));
    EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), QStringLiteral("Opis bazy"));
    // Three rows for four slots: row 2 is slot 3, the one with the long name.
    EXPECT_EQ(Column(grid, 0), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-3")}));
    EXPECT_EQ(grid.item(1, 1)->text(),
              QStringLiteral("Katalogi Q7  Tarvio\nwersja: 2024.1\n\"/opt/q7/Q7Old.so\""));
    EXPECT_EQ(grid.columnWidth(0), 70);
    EXPECT_EQ(grid.columnWidth(1), grid.viewport()->width() - 70);
    // Three short lines fit the least height; the long name wraps into a taller row.
    EXPECT_EQ(grid.rowHeight(1), std::max(42, 3 * grid.fontMetrics().lineSpacing() + 4));
    EXPECT_GT(grid.rowHeight(2), grid.rowHeight(1));

    // A narrow window keeps column 1 at least 100 pixels wide.
    w.resize(120, 300);
    // Lets pending layout and resize events run before the width is read. At most 120 - 70 = 50
    // pixels would be left, so the minimum of 100 applies.
    QApplication::processEvents();
    EXPECT_EQ(grid.columnWidth(1), 100);
}

// The panel is not told of the change; hiding and showing it again is what brings in the new
// version.
TEST(SocketsWindow, ShowsTheChangedTableEveryTimeItIsShown)
{
    TQ7Sockets table = Table();
    TFQ7CSockets w(table);
    w.show();
    w.hide();
    table[1]->Version = QStringLiteral("2025.2");
    w.show();
    EXPECT_TRUE(w.Grid()->item(1, 1)->text().contains(QStringLiteral("wersja: 2025.2")));
}

TEST(SocketsWindow, DockedForTheCatalogueSettingWithTheLibrariesOfLinks)
{
    q7::ScriptedPromptsGuard prompts;
    q7test::ScopedRegistryDir registry;
    // The entries must be in the registry before LoadValues builds the socket table from them. No
    // name, version or number is given, which the checks below rely on.
    SettingsStore.WriteMachineString(QStringLiteral("Links\\Q7Old\\Library"), QStringLiteral("Q7Old.so"));
    SettingsStore.WriteMachineString(QStringLiteral("Links\\Q7Old\\Vendor"), QStringLiteral("Tarvio"));
    TQ7CConfig config;
    config.LoadValues();
    TFQ7CConfig window(config);
    // Must come before show(), because the window docks the panel for its first item as it opens.
    InstallSocketsPanel(window);
    window.show();
    // The window opens on this item: the list is docked at once.
    ASSERT_EQ(window.CurrentIndex(), config.IndexOf(QStringLiteral("Baza danych (katalogi)")));
    // The cast gives null for a different widget, and the ASSERT stops the test before the pointer
    // is used.
    auto* panel = dynamic_cast<TFQ7CSockets*>(window.DockedForm());
    ASSERT_NE(panel, nullptr);
    q7test::SaveScreenshot(window, QStringLiteral("SettingsWithSockets"));
    // The entry without "No" got slot 1 and shows its negative number.
    EXPECT_EQ(Column(*panel->Grid(), 0), (QStringList{QStringLiteral("0"), QStringLiteral("-1")}));
    // With no name stored, the key "Q7Old" serves as the name; the missing version leaves its
    // label with nothing after it.
    EXPECT_EQ(panel->Grid()->item(1, 1)->text(), QStringLiteral("Q7Old  Tarvio\nwersja: \n\"Q7Old.so\""));

    // Away and back: the same list again.
    QListWidget* list = window.findChild<QListWidget*>();
    // An item without a panel of its own leaves nothing docked.
    list->setCurrentRow(config.IndexOf(QStringLiteral("Beta")));
    EXPECT_EQ(window.DockedForm(), nullptr);
    list->setCurrentRow(config.IndexOf(QStringLiteral("Baza danych (katalogi)")));
    // Pointers are compared: the window must hide and keep the panel when another item is chosen,
    // not delete it and build a new one.
    EXPECT_EQ(window.DockedForm(), panel);
}

}
