#pragma once
// A plain estimate window: enough to open, create, show the tree of, save and close an estimate
// while the full estimate window (tabs, editing, printouts) is not there yet. The main window
// uses it when no other factory is installed.
#include <Q7CShell.h>

#include <memory>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TQ7Node;

class TQ7CPlainChild : public TQ7CEstimateWindow {
public:
    explicit TQ7CPlainChild(QWidget* parent = nullptr);
    ~TQ7CPlainChild() override;

    TQ7Data& Data() override { return *m_data; }
    QString FileName() const override { return m_fileName; }
    void SetFileName(const QString& name) override;
    int NewEstimateNumber() const override { return m_number; }
    void SetNewEstimateNumber(int number) override { m_number = number; }
    bool Alive() const override { return m_alive; }

    void NewEstimate() override;
    void OpenEstimateXml() override;
    void OpenOldEstimate() override;
    void ReadEstimateXml() override;
    bool Save(const QString& name) override;

    bool CanCut() override { return false; }
    bool CanCopy() override { return false; }
    bool CanPaste() override { return false; }
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void PrintDialog() override {}
    void RefreshDetails() override;
    void NewPosition() override {}
    void DeletePosition() override {}
    void VariantAnalysis() override {}
    void ExportDialog() override {}

    QTreeWidget* Tree() const { return m_tree; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillTree();
    void AddItems(QTreeWidgetItem* parent, TQ7Node* node);

    std::unique_ptr<TQ7Data> m_data;
    QString m_fileName;
    int m_number = 0;
    bool m_alive = true;
    QTreeWidget* m_tree;
    QLabel* m_info;
};
