/*
 * Adapts a form document window to the TQ7CTitleForm interface that the title page works with.
 * OpenFormTitlePage opens the document and wraps it, and InstallFormTitlePages registers that
 * function as the factory OpenTitleForm calls. Calls pass straight through to the document while
 * it exists; once Qt has deleted it they do nothing or return an empty value.
 */
#include "Q7CTitleFormDoc.h"

#include <Q7V5Doc.h>

#include <QPointer>

namespace {

// The title page's view of the window; the window goes with it unless Qt freed it first.
class FormTitlePage : public TQ7CTitleForm {
public:
    // Ownership moves from the unique_ptr to a QPointer, which turns null by itself when a parent
    // widget deletes the window.
    explicit FormTitlePage(std::unique_ptr<q7form::TFQ7V5Doc> doc) : m_doc(doc.release())
    {
        m_doc->OnChange = [this](q7form::TFQ7V5Doc&) {
            // OnChanged is looked up at each change, so it may be set after the page was made.
            if (OnChanged)
                OnChanged();
        };
    }
    // Deleting null is harmless, so this also fits a window that Qt freed first.
    ~FormTitlePage() override { delete m_doc.data(); }

    QWidget* Widget() override { return m_doc; }
    bool Editing() const override { return m_doc && m_doc->Editor().Editing(); }
    void EditFirstField() override
    {
        if (m_doc)
            m_doc->Editor().EditFirstField();
    }
    QVariant GetFieldValue(const QString& name) override { return m_doc ? m_doc->GetFieldValue(name) : QVariant(); }
    void SetFieldValue(const QString& name, const QVariant& value) override
    {
        if (m_doc)
            m_doc->SetFieldValue(name, value);
    }
    void SaveValues(QIODevice& stream) override
    {
        if (m_doc)
            m_doc->SaveValues(stream);
    }
    void LoadValues(const pugi::xml_node& element) override
    {
        if (m_doc)
            m_doc->LoadValues(element);
    }
    QList<QPair<QString, QVariant>> FieldsInOrder() override
    {
        return m_doc ? m_doc->FieldsInOrder() : QList<QPair<QString, QVariant>>();
    }
    void StoreAndEndEdit() override
    {
        if (m_doc)
            m_doc->StoreAndEndEdit();
    }
    void RestartEdit() override
    {
        if (m_doc)
            m_doc->RestartEdit();
    }
    void Recalculate() override
    {
        if (m_doc)
            m_doc->Recalculate();
    }

private:
    QPointer<q7form::TFQ7V5Doc> m_doc;
};

}

std::unique_ptr<TQ7CTitleForm> OpenFormTitlePage(QWidget* parent, const QString& templateFile, const QString& formName)
{
    std::unique_ptr<q7form::TFQ7V5Doc> doc = q7form::TFQ7V5Doc::OpenDocument(templateFile, formName, 0, parent);
    // OpenTitleForm turns this null into an exception for its caller.
    if (!doc)
        return nullptr;
    return std::make_unique<FormTitlePage>(std::move(doc));
}

void InstallFormTitlePages()
{
    SetTitleFormFactory(OpenFormTitlePage);
}
