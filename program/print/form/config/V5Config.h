#pragma once
// TV5Config: the forms configuration of the program, made at start. It keeps the current
// company and its folder, where form documents look for other forms, user libraries and the
// data files of BROWSE, and the names of the company's registers.
#include "V5Registry.h"

#include <OxVersion.h>

#include <QString>
#include <QStringList>

namespace q7form {

class TV5Config {
public:
    // registry: the user branch's forms key, where Company is read and written back.
    // The start: TemplateDir and DataDir from the machine branch, the company named in the
    // user branch (SetCompany), its registers. A failure is shown in the error box and the
    // configuration goes on without a company.
    explicit TV5Config(TV5Registry& registry);
    // Writes the company back to the user branch, but only when this run set it
    // (SetCompany succeeded): a company whose folder was unreachable stays named.
    ~TV5Config();
    TV5Config(const TV5Config&) = delete;
    TV5Config& operator=(const TV5Config&) = delete;

    // The current company's folder; empty without a company.
    const QString& CompanyFolder() const { return m_companyFolder; }
    const QString& Company() const { return m_company; }
    // The key names of section "Registers" of the company's "Registers.ini".
    const QStringList& Registers() const { return m_registers; }

    QString TemplateDir;
    QString DataDir;
    // The program's own version block.
    TVersion Version;

    // Makes Name the current company. Nothing when it is the current one already; an empty
    // name clears the company. Raises q7::Exception with the reason when the company's key,
    // its Path, its folder or the folder's "V5.v5f" is missing; the company stays as it was.
    void SetCompany(const QString& name);
    // Reads the registers' names again; empty without a company folder or "Registers.ini".
    void LoadRegisters();

private:
    TV5Registry& m_registry;
    QString m_companyFolder;
    QString m_company;
    QStringList m_registers;
    bool m_companySet = false;
};

// The program's forms configuration, made at start; null before and after (and in tests that
// make none). CompanyFolder() of it, or empty.
extern TV5Config* FV5Config;
QString CompanyFolder();

}
