/*
 * Gives the main window working default answers for services that have no real implementation
 * installed. Commands and refused files run into NotBuilt, which traces and counts them, while the
 * catalogue check and the record-file engine calls do nothing. A real service overrides the
 * virtual methods it provides.
 */
#include "Q7CServices.h"

#include <OxBoxes.h>
#include <Q7CSystem.h>
#include <Q7CUtil.h>
#include <q7/prompts.h>

#include <QDir>

#include <atomic>

namespace {

// Atomic, so that calls from several threads are counted without a lock. It is not reset, so a
// test has to compare the count before and after.
std::atomic<int> notBuiltCalls{0};

// A file the program cannot read yet: the user is told, nothing is lost.
void refuseFile(const QString& fileName, const QString& kind)
{
    // The kind also ends the sentence shown below, so it must be worded to follow "nie obsługuje
    // jeszcze".
    NotBuilt(kind + QStringLiteral(" <") + fileName + u'>');
    ShowMessageBox(QStringLiteral("Nie można wczytać pliku <") + fileName
                       + QStringLiteral(">.\nTa wersja programu nie obsługuje jeszcze ") + kind + u'.',
                   ox::Warning, ox::Ok, q7::BtnOk, 0, false);
}

}

void NotBuilt(const QString& what)
{
    ++notBuiltCalls;
    TraceOut(QStringLiteral("Brak obsługi: ") + what);
}

int NotBuiltCount() { return notBuiltCalls; }

QString EstimatesFolder()
{
    const QString folder = SystemFolders.EstimatesDir;
    // mkpath also succeeds for a folder that already exists; an empty setting is returned as it
    // is.
    if (folder.isEmpty() || QDir().mkpath(folder))
        return folder;
    return q7::existingFolder(folder);
}

void TQ7CShellServices::OpenGlobalDatabase(const QString& location, int, const QString&)
{
    NotBuilt(QStringLiteral("baza GLOBAL <") + location + u'>');
}

bool TQ7CShellServices::GlobalConnected() const { return false; }
void TQ7CShellServices::CheckCatalogues(TFQ7CDataSql&) {}
void TQ7CShellServices::StartBTree() {}
void TQ7CShellServices::StopBTree() {}

void TQ7CShellServices::ImportRmsRegister(const QString& fileName)
{
    refuseFile(fileName, QStringLiteral("plików rejestrów (*.q7r)"));
}

void TQ7CShellServices::ReadKnrFile(const QString& fileName)
{
    refuseFile(fileName, QStringLiteral("plików katalogów (*.q7k)"));
}

void TQ7CShellServices::Run(TQ7CCommand command, TFQ7CMain&)
{
    // The trace shows the position in TQ7CCommand, so Search appears as 4; reordering the enum
    // changes these numbers.
    NotBuilt(QStringLiteral("polecenie %1").arg(int(command)));
}

void TQ7CShellServices::ShowRmsRegister(int layout, TFQ7CMain&)
{
    NotBuilt(QStringLiteral("rejestr RMS (układ %1)").arg(layout));
}

bool TQ7CShellServices::IsRmsRegister(const QWidget*) const { return false; }

void TQ7CShellServices::ExportRegister(QWidget*)
{
    NotBuilt(QStringLiteral("eksport rejestru"));
}

std::optional<QString> TQ7CShellServices::ChooseCatalogue() { return std::nullopt; }
