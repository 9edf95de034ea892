#include "DataCache.h"

#include "Oxutil.h"

namespace v5 {

TDataCache::TDataCache() : m_data(std::make_shared<TDataStruct>()) {}

void TDataCache::LoadFile(const QString& FileName)
{
    // File names are compared as the file system compares them: exactly.
    if (!m_fileName.isEmpty() && FileName == m_fileName && FileDateOf(FileName) == m_fileTime)
        return;
    m_fileName.clear();
    m_fileTime = 0;
    m_data = std::make_shared<TDataStruct>();
    try {
        // The time is taken first: a file changed while it is read is read again next time.
        const double time = FileDateOf(FileName);
        ++m_loads;
        auto data = std::make_shared<TDataStruct>();
        data->LoadFile(FileName);
        m_data = std::move(data);
        m_fileName = FileName;
        m_fileTime = time;
    } catch (...) {
        // A partly read form is not kept: its fields would pass for the whole form.
        m_data = std::make_shared<TDataStruct>();
        m_fileName.clear();
        m_fileTime = 0;
    }
}

void TDataCache::Clear()
{
    m_fileName.clear();
    m_data = std::make_shared<TDataStruct>();
}

}
