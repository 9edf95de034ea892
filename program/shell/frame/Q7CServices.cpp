#include "Q7CServices.h"

#include <Q7CUtil.h>

namespace {

void notYet(const QString& what)
{
    TraceOut(QStringLiteral("Brak obsługi: ") + what);
}

}

void TQ7CShellServices::OpenGlobalDatabase(const QString& location, int, const QString&)
{
    notYet(QStringLiteral("baza GLOBAL <") + location + u'>');
}

bool TQ7CShellServices::GlobalConnected() const { return false; }
void TQ7CShellServices::CheckCatalogues(TFQ7CDataSql&) {}
void TQ7CShellServices::StartBTree() {}
void TQ7CShellServices::StopBTree() {}

void TQ7CShellServices::ImportRmsRegister(const QString& fileName)
{
    notYet(QStringLiteral("import rejestru <") + fileName + u'>');
}

void TQ7CShellServices::ReadKnrFile(const QString& fileName)
{
    notYet(QStringLiteral("plik katalogu <") + fileName + u'>');
}

void TQ7CShellServices::Run(TQ7CCommand command, TFQ7CMain&)
{
    notYet(QStringLiteral("polecenie %1").arg(int(command)));
}

void TQ7CShellServices::ShowRmsRegister(int layout, TFQ7CMain&)
{
    notYet(QStringLiteral("rejestr RMS (układ %1)").arg(layout));
}

bool TQ7CShellServices::IsRmsRegister(const QWidget*) const { return false; }

void TQ7CShellServices::ExportRegister(QWidget*)
{
    notYet(QStringLiteral("eksport rejestru"));
}

std::optional<QString> TQ7CShellServices::ChooseCatalogue() { return std::nullopt; }
