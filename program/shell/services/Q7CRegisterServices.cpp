// The program's register windows behind the main window's commands.
#include "Q7CProgramServices.h"

#include <Q7CHadChild.h>
#include <Q7CMain.h>
#include <Q7CRmsChild.h>
#include <Q7CRmsDivide.h>
#include <Q7CRmsImport.h>
#include <Q7CSek.h>
#include <OxBoxes.h>

#include <QApplication>

namespace {

// The open database of the main window; an error box when there is none.
TFQ7CDataSql* Database(TFQ7CDataSql* sql)
{
    // A null pointer and an unconnected database end alike: the box is shown and null comes back,
    // on which the callers below do nothing more.
    if (sql && sql->Q7CDatabase.Connected())
        return sql;
    ErrorBox(QStringLiteral("Brak połączenia z bazą danych programu - rejestry są niedostępne."));
    return nullptr;
}

}

void TQ7CProgramServices::ImportRmsRegister(const QString& fileName)
{
    // Takes the services' own m_sql, while the window commands below ask the main window for its
    // database.
    if (TFQ7CDataSql* sql = Database(m_sql))
        ::ImportRmsRegister(*sql, fileName, QApplication::activeWindow());
}

// True means the command is one of the register's, even when no database was open and only the
// error box was shown. False is kept for commands not handled here.
bool TQ7CProgramServices::RunRegisterCommand(TQ7CCommand command, TFQ7CMain& main)
{
    switch (command) {
    case TQ7CCommand::RmsGroups:
        if (TFQ7CDataSql* sql = Database(main.DataSql()))
            ShowHadChild(*sql, main.MdiArea(), true);
        return true;
    case TQ7CCommand::RmsNameSplit:
        if (TFQ7CDataSql* sql = Database(main.DataSql()))
            CheckRmsNameSplits(*sql, &main);
        return true;
    case TQ7CCommand::Sekocenbud:
        if (TFQ7CDataSql* sql = Database(main.DataSql())) {
            // A std::exception from opening the window ends in a box, and the command still counts
            // as handled.
            try {
                ShowSek(*sql, main.MdiArea());
            } catch (const std::exception&) {
                ErrorBox(QStringLiteral("Niepowodzenie otwarcia okna przeglądania rejestru Sekocenbud."));
            }
        }
        return true;
    default:
        return false;
    }
}

void TQ7CProgramServices::ShowRmsRegister(int layout, TFQ7CMain& main)
{
    if (TFQ7CDataSql* sql = Database(main.DataSql()))
        ShowRmsChild(*sql, main.MdiArea(), true, CheckedRmsLayout(layout, false));
}

bool TQ7CProgramServices::IsRmsRegister(const QWidget* window) const
{
    // Without the null test a null window would match while RmsChild() is null too.
    return window && window == RmsChild();
}

void TQ7CProgramServices::ExportRegister(QWidget* window)
{
    // A window other than the present register window is passed over without a word, and so is the
    // call when there is no register window.
    if (auto* child = RmsChild(); child && child == window)
        child->WMExportRegister();
}
