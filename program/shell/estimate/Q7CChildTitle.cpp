// The estimate window's title page: the page built from the field definitions, or with
// "Beta" = 1 the title-page form document (the page again when the form cannot be opened),
// the defaults of new estimates, and the documents panel of "Beta" = 1.
#include "Q7CChild.h"

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CDocs.h>
#include <Q7CModelHooks.h>
#include <Q7CTitleDefs.h>
#include <Q7CTitlePage.h>
#include <Q7CXml.h>
#include <q7/exception.h>

#include <QCoreApplication>
#include <QTabWidget>
#include <QVBoxLayout>

#include <pugixml.hpp>

namespace {

// The built page's values as the window's title document, when the form document that
// "Beta" = 1 asks for could not be opened: the document's values then still read and save.
class PageValuesDoc : public TQ7TitleDoc {
public:
    PageValuesDoc(TQ7Data& data, TQ7CTitlePage& page) : m_data(data), m_page(page) {}
    QVariant GetFieldValue(const QString& name) override { return m_data.TitleField(name); }
    void SetFieldValue(const QString& name, const QVariant& value) override
    {
        m_data.SetTitleField(name, value);
        m_page.RefreshControls();
    }
    void SaveValues(QIODevice& stream) override { m_data.WriteTitleValues(stream); }
    void LoadValues(const pugi::xml_node& element) override
    {
        // By the page's rules, as without "Beta": a value the page does not keep is asked about.
        m_data.ReadTitleFields(element);
        m_page.RefreshControls();
    }
    QList<QPair<QString, QVariant>> FieldsInOrder() override
    {
        QList<QPair<QString, QVariant>> fields;
        for (qsizetype i = 0; i < m_data.TitleValues.Count(); ++i)
            fields.append({m_data.TitleValues.Item(i).Name, m_data.TitleField(m_data.TitleValues.Item(i).Name)});
        return fields;
    }
    // The page's controls write their values as they change: nothing is held in an editor,
    // and no field is worked out from a formula.
    void StoreAndEndEdit() override {}
    void RestartEdit() override {}
    void Recalculate() override { m_page.RefreshControls(); }

private:
    TQ7Data& m_data;
    TQ7CTitlePage& m_page;
};

}

TQ7TitleDoc* TMDIChild::TitleDocument()
{
    if (m_titleForm)
        return m_titleForm.get();
    return m_titleValues.get();
}

void TMDIChild::BuildTitle()
{
    QWidget* tab = m_pages->findChild<QWidget*>(QStringLiteral("tsTitle"));
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titlePage = new TQ7CTitlePage(*m_data, tab);
    layout->addWidget(m_titlePage);

    if (!SettingIsOne(QStringLiteral("Beta"))) {
        m_titlePage->BuildTitlePage();
        return;
    }
    // The documents panel beside "RMS".
    m_docs = new TFQ7CDocs(m_pages);
    m_docs->setObjectName(QStringLiteral("FQ7CDocs"));
    int rms = m_pages->count() - 1;
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->tabText(i) == QLatin1String("RMS"))
            rms = i;
    m_pages->insertTab(rms + 1, m_docs, QStringLiteral("Dokumenty"));

    const int titleIndex = m_pages->indexOf(tab);
    m_pages->setTabVisible(titleIndex, false);
    try {
        // Without the setting: the templates shipped beside the program, as the printouts
        // take them (never the working folder).
        QString folder = ConfigValue(QStringLiteral("Folder szablonów V5")).trimmed();
        if (folder.isEmpty())
            folder = QCoreApplication::applicationDirPath() + QStringLiteral("/templates");
        const QString templateFile = WithDelimiter(folder) + QStringLiteral("Q7-Strona tytułowa (1).v5t");
        m_titleForm = OpenTitleForm(m_pages, templateFile, QStringLiteral("STRONA-TYTULOWA"));
        m_titleForm->OnChanged = [this] { m_data->SetModified(true); };
        QWidget* page = m_titleForm->Widget();
        page->setObjectName(QStringLiteral("tsTitleDoc"));
        m_pages->insertTab(1, page, QStringLiteral("Strona tytułowa"));
        connect(m_pages, &QTabWidget::currentChanged, this, [this, page](int index) {
            // Editing starts on the first field when the page comes up.
            if (m_titleForm && m_pages->widget(index) == page && !m_titleForm->Editing())
                m_titleForm->EditFirstField();
        });
        page->show();
        m_titlePage->Form = m_titleForm.get();
    } catch (const std::exception& e) {
        m_titleForm.reset();
        const auto* q = dynamic_cast<const q7::Exception*>(&e);
        ErrorBox(QStringLiteral("Niepowodzenie utworzenia formularza strony tytułowej.\n\r")
                 + (q ? q->message() : QString::fromUtf8(e.what())));
        // The page from the field definitions takes its place and keeps the values.
        m_pages->setTabVisible(titleIndex, true);
        m_titlePage->BuildTitlePage();
        m_titleValues = std::make_unique<PageValuesDoc>(*m_data, *m_titlePage);
    }
}

void TMDIChild::LoadTitleDefaults()
{
    m_titlePage->LoadTitleDefaults();
}

void TMDIChild::RefreshTitlePage()
{
    m_titlePage->RefreshControls();
}
