/*
 * Keeps the current company together with what follows from it, its folder and the names of its
 * registers. The constructor reads two folders from the machine branch and the company's name from
 * the user branch; the company changes only in SetCompany, which checks first and assigns last. A
 * flag set there tells the destructor whether to write the name back. That write goes through the
 * registry object given at the start, which must therefore outlive the configuration.
 */
#include "V5Config.h"

#include <IniFile.h>
#include <OxBoxes.h>
#include <Oxutil.h>
#include <q7/exception.h>

#include <QFileInfo>

namespace q7form {

TV5Config* FV5Config = nullptr;

QString CompanyFolder()
{
    return FV5Config ? FV5Config->CompanyFolder() : QString();
}

TV5Config::TV5Config(TV5Registry& registry) : m_registry(registry)
{
    // The company comes last: if an earlier read raises, no company is set and the stored name is
    // not overwritten at exit.
    try {
        const TV5Registry machine(q7::RegHive::Machine, kFormsKey);
        TemplateDir = machine.ReadString(QStringLiteral("TemplateDir"));
        DataDir = machine.ReadString(QStringLiteral("DataDir"));
        SetCompany(m_registry.ReadString(QStringLiteral("Company")));
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    if (!m_companyFolder.isEmpty())
        LoadRegisters();
    try {
        Version.LoadFromFile(QString());
    } catch (const q7::Exception&) {
        // Only kept: a broken block leaves it empty.
    }
}

TV5Config::~TV5Config()
{
    m_registers.clear();
    if (!m_companySet)
        return;
    // An exception leaving a destructor would end the program, so a failed write stops here.
    try {
        m_registry.WriteString(QStringLiteral("Company"), m_company);
    } catch (const q7::Exception&) {
        // The registry's write warning has told the user.
    }
}

void TV5Config::SetCompany(const QString& name)
{
    // With no company yet, an empty name also ends here, so a start without a stored company
    // writes nothing at exit.
    if (name == m_company)
        return;
    if (name.isEmpty()) {
        m_company.clear();
        m_companyFolder.clear();
        m_registers.clear();
        m_companySet = true;
        return;
    }
    const QString key = JoinKeyPath({QStringLiteral("\\Software\\Tarvio\\V5-Formularze\\Firmy"), name});
    if (!TV5Registry::KeyExists(q7::RegHive::User, key))
        throw q7::Exception(QStringLiteral("Kartoteka została usunięta z rejestru Windows przez inne zadanie"));
    if (!TV5Registry::ValueExists(q7::RegHive::User, key, QStringLiteral("Path")))
        throw q7::Exception(QStringLiteral("Brak definicji ścieżki do kartoteki"));
    const QString folder = TV5Registry(q7::RegHive::User, key).ReadString(QStringLiteral("Path"));
    // An empty path would be the working folder: no company folder at all.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        throw q7::Exception(QStringLiteral("Kartoteka <") + folder + QStringLiteral("> nie istnieje lub jest niedostępna"));
    if (!QFileInfo(ConcatPath({folder, QStringLiteral("V5.v5f")})).isFile())
        throw q7::Exception(QStringLiteral("Brak pliku <V5.v5f> w katalogu <") + folder + u'>');
    // Nothing is assigned before the last check, so a refusal leaves the old folder, name and
    // registers in step.
    m_companyFolder = folder;
    m_company = name;
    m_companySet = true;
    LoadRegisters();
}

void TV5Config::LoadRegisters()
{
    m_registers.clear();
    if (m_companyFolder.isEmpty())
        return;
    if (const auto ini = q7::IniFile::load(ConcatPath({m_companyFolder, QStringLiteral("Registers.ini")})))
        m_registers = ini->keys(QStringLiteral("Registers"));
}

}
