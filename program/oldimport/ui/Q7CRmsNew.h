#pragma once
// The import of own inputs without its window: every input of the DOS-era register RMS.DAT
// that the program's register lacks is added to it, filed in one group per kind named
// "*********** <Nakłady własne> ***********". The whole run is one transaction of its own on
// the main database: a failure leaves the register as it was, groups included.
#include <QString>

#include <functional>
#include <optional>

class TFQ7CBase;
class TFQ7CDataSql;

class TQ7CRmsNewImport {
public:
    TQ7CRmsNewImport(TFQ7CDataSql& sql, TFQ7CBase& base) : m_sql(sql), m_base(base) {}

    // A name longer than the register keeps (the full name, its first 80 characters): the name
    // to store, nothing to leave the input out.
    std::function<std::optional<QString>(const QString& fullName, const QString& shortened)> ShortenName;
    // The gauge: its range, then its position.
    std::function<void(int maximum)> Range;
    std::function<void(int value)> Position;

    // True when committed. The information boxes tell the file, its record count and the kind
    // at work; a failing insert is told as "Błąd dla kodu <…>" and the run is rolled back; any
    // other failure is told with its reason.
    bool Run();

    // Inputs added and left out by the last run (counted while it ran).
    int Added() const { return m_added; }
    int Skipped() const { return m_skipped; }

    static QString GroupName();
    // The longest name the register keeps without asking.
    static constexpr int MaxName = 80;

private:
    TFQ7CDataSql& m_sql;
    TFQ7CBase& m_base;
    int m_added = 0;
    int m_skipped = 0;
};
