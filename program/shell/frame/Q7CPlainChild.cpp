/*
 * Holds one estimate in m_data and shows its node captions as a tree. The opening methods work on
 * the name already held in m_fileName, so SetFileName has to come first; a load that succeeds
 * refills the tree, one that fails shows a message and throws on to the caller. Closing goes
 * through closeEvent, which hands saving to the main frame and may refuse the close. Save resets
 * the number of a new estimate, and closeEvent later reads that number to decide about the recent
 * files.
 */
#include "Q7CPlainChild.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CXml.h>
#include <SkCharge.h>
#include <q7/exception.h>

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

TQ7CPlainChild::TQ7CPlainChild(QWidget* parent) : TQ7CEstimateWindow(parent), m_data(std::make_unique<TQ7Data>())
{
    setObjectName(QStringLiteral("MDIChild"));
    auto* layout = new QVBoxLayout(this);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("reInfo"));
    layout->addWidget(m_info);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvNodes"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    resize(600, 400);
}

TQ7CPlainChild::~TQ7CPlainChild()
{
    // Alive() answers false from here on, which is what the menu rules need to disable saving and
    // closing. Data() must not be called once m_data is reset.
    m_alive = false;
    m_data.reset();
    if (TQ7CMainFrame* main = MainFrame())
        main->UpdateMenuStates();
}

void TQ7CPlainChild::SetFileName(const QString& name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    setWindowTitle(name);
    m_data->Symbol = BareFileName(name);
}

void TQ7CPlainChild::NewEstimate()
{
    m_data->Prices->LoadDefaults();
    // The caller's provisional name only gets its extension here: "A" becomes "A.q7x", and the
    // title and symbol follow through SetFileName.
    SetFileName(ChangeFileExt(m_fileName, QStringLiteral(".q7x")));
    auto* root = new TQ7TopNode(m_data.get());
    root->Kind = NodeKindChapter;
    root->SetTitle(QStringLiteral("<Nowy kosztorys>"));
    m_data->Nodes->AddChild(nullptr, root);
    auto* charges = new TChgsRec;
    InitCharges(*charges);
    LoadDefaultCharges(*charges);
    root->SetCharges(charges);
    root->SetOwnCharges(true);
    // Cleared after the building steps, so that an untouched new estimate closes without the save
    // question.
    m_data->SetModified(false);
    FillTree();
}

void TQ7CPlainChild::OpenEstimateXml()
{
    // Lives until the method ends, so it covers FillTree and the error paths too.
    CalcSuspension suspension(m_data.get());
    try {
        LoadEstimateFile(*m_data, m_fileName);
    } catch (const EXmlError& e) {
        if (e.Code == XmlErrFileNotFound)
            ErrorBox(QStringLiteral("Nie odnaleziono pliku kosztorysu <") + m_fileName + u'>');
        else
            ErrorBox(QStringLiteral("Błąd (%1) otwarcia pliku kosztorysu <").arg(e.Code) + m_fileName
                     + QStringLiteral(">\n\r") + e.message());
        // The user has been told; the rethrow reports the failure to the caller and skips
        // FillTree.
        throw;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        throw;
    }
    FillTree();
}

void TQ7CPlainChild::OpenOldEstimate()
{
    // The reader of DOS-era estimates is not part of this window.
    ErrorBox(QStringLiteral("Nie można otworzyć kosztorysu <") + m_fileName + QStringLiteral(">: brak obsługi kosztorysów DOS."));
    throw q7::Exception(QString());
}

// Opens no file: the document must already be loaded in FQ7CXml. The leading :: picks the free
// function; without it the name would find this method.
void TQ7CPlainChild::ReadEstimateXml()
{
    CalcSuspension suspension(m_data.get());
    try {
        ::ReadEstimateXml(*m_data, FQ7CXml().XMLDocument, FQ7CXml().Text(), FQ7CXml().FileName());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        throw;
    }
    FillTree();
}

bool TQ7CPlainChild::Save(const QString& name)
{
    if (!m_data->SaveToFile(name))
        return false;
    // Zero marks the estimate as no longer new. The window's own file name stays; changing it is
    // SetFileName's work.
    m_number = 0;
    return true;
}

void TQ7CPlainChild::RefreshDetails()
{
    m_info->setText(QStringLiteral("Informacje o kosztorysie\nPlik: ") + m_fileName + QStringLiteral("\n\nCeny aktywne: ")
                    + (m_data->PricesActive() ? QStringLiteral("Tak") : QStringLiteral("Nie")));
}

void TQ7CPlainChild::FillTree()
{
    m_tree->clear();
    if (m_data->Nodes->Root)
        AddItems(nullptr, m_data->Nodes->Root);
    // Depth 0 opens the top item only, so the first level below it is visible.
    m_tree->expandToDepth(0);
}

void TQ7CPlainChild::AddItems(QTreeWidgetItem* parent, TQ7Node* node)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, node->GetCaption());
    for (TQ7Node* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        AddItems(item, c);
}

void TQ7CPlainChild::closeEvent(QCloseEvent* event)
{
    if (m_data->IsModified()) {
        const int answer = ShowMessageBox(SaveChangesQuestion(m_fileName), ox::Confirmation,
                                          ox::YesNoCancel, q7::BtnYes, 0, false);
        if (answer == q7::BtnCancel) {
            event->ignore();
            return;
        }
        if (answer == q7::BtnYes) {
            // Saved as "Zapisz" saves it, the previous file kept as its backup.
            TQ7CMainFrame* main = MainFrame();
            // A missing main frame counts as a failed save: the window stays open and the changes
            // are kept.
            if (!main || !main->SaveEstimate(*this)) {
                event->ignore();
                return;
            }
        }
    }
    m_data->SuspendCalc();
    // A number above 0 means a new estimate never saved, which has no place among files to reopen.
    if (m_number <= 0 && QFileInfo::exists(m_fileName))
        if (TQ7CMainFrame* main = MainFrame())
            main->AddRecentFile(m_fileName);
    event->accept();
}
