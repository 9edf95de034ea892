#pragma once
// The window of one form document being filled in: its pages painted in a scroll box with the
// in-place edit control over the field being edited, a tool bar to recalculate, print and
// zoom. The estimate window shows the title page this way ("Beta" = 1): the document's data
// fields whose names begin with KOSZTORYS_ are the estimate's title values, read from and
// written into the estimate file.
#include <FormDoc.h>
#include <GrEditor.h>
#include <Q7CModelHooks.h>

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QToolBar;
class TOxScrollBox;

namespace q7form {

class TFiler;

class TFQ7V5Doc : public QWidget, public TQ7TitleDoc, public TGrEditorHost, public TDocOwner {
public:
    explicit TFQ7V5Doc(QWidget* parent = nullptr);
    ~TFQ7V5Doc() override;

    // The form FormName (trimmed) of the template, filled in (display mode 0); nil after the
    // filer's error box when the file cannot be read. The caller shows the window.
    static std::unique_ptr<TFQ7V5Doc> OpenDocument(const QString& TemplateFile, const QString& FormName, int Tag,
                                                   QWidget* parent = nullptr);

    TDoc& Doc() { return *m_doc; }
    TGrEditor& Editor() { return *m_editor; }
    int Tag() const { return m_tag; }
    bool Modified() const;
    void SetDisplayMode(uint8_t Mode);

    // Raised on every change of the document.
    std::function<void(TFQ7V5Doc&)> OnChange;
    // Name=value pairs GETVAL reads (empty: nothing assigns them).
    QMap<QString, QString> Params;

    // The zoom list: index to percent (outside the list: 100) and back (not listed: 3).
    static int ZoomOfIndex(int Index);
    static int IndexOfZoom(int Percent);
    // The scroll steps for a client area of that size: large W - 10, small a third of it.
    void PrepareIncrements();

    // "Wydruk dokumentu": the form print dialog with one entry per page.
    void Print();
    // "Przeliczenie dokumentu"; a formula's error is shown.
    void RecalcCommand();
    // Formulas and "%ZAPIS" when the form is filled in; an error asks whether to close.
    bool CanCloseDocument();
    // The page to print as the form print dialog asks for it.
    void PrintPageHandler(int PageNo, TDrawParams& Params, int Job = 1);

    // TQ7TitleDoc
    QVariant GetFieldValue(const QString& name) override;
    void SetFieldValue(const QString& name, const QVariant& value) override;
    // WARTOSCI with one element per KOSZTORYS_ field in the field list's order; numbers with
    // the point. A name that cannot be an element name is left out and traced.
    void SaveValues(QIODevice& stream) override;
    void LoadValues(const pugi::xml_node& element) override;
    QList<QPair<QString, QVariant>> FieldsInOrder() override;
    void StoreAndEndEdit() override;
    void RestartEdit() override;
    void Recalculate() override;

    // TGrEditorHost
    TOxEdit& EditControl() override { return *RichEdit; }
    int Zoom() const override;
    QRect PageToWindow(const QRect& page) const override;
    QPoint PageToWindow(const QPoint& page) const override;
    void ScrollView(int dx, int dy) override;
    void InvalidateWindowRect(const QRect& window) override;
    v5::TGrField* FirstFieldIn(const v5::TRect& region) override;
    v5::TGrField* LastFieldIn(const v5::TRect& region) override;
    v5::TGrField* FirstFieldAt(const v5::TRect& region) override;
    v5::TGrField* LastFieldAt(const v5::TRect& region) override;
    v5::TGrField* FirstField() override;
    void Relayout() override;
    void Redraw() override;
    void Changed() override;
    void AppendRow() override;
    void DeleteRow() override;
    bool RunFieldMacro(v5::TGrField* field, const QString& prefix) override;

    // TDocOwner
    TFiler* Filer() override { return m_filer.get(); }
    TOxScrollBox* ScrollBox() override { return m_box; }
    QString GetParam(const QString& Name) override { return Params.value(Name); }

    QToolBar* ToolBar;
    QAction *tbCalc, *tbRecalc, *tbSave, *tbPrint, *sbTransfer;
    QComboBox* cbScale;
    TOxScrollBox* m_box;
    TOxEdit* RichEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A formula's or macro's failure in an action of the user: shown, never passed into Qt.
    void guarded(const std::function<void()>& work);
    void showScale();
    bool saveStep();

    std::unique_ptr<TDoc> m_doc;
    std::unique_ptr<TFiler> m_filer;
    std::unique_ptr<TGrEditor> m_editor;
    int m_tag = 0;
    // The path of child indexes from the form to the field editing resumes on.
    QList<int> m_resume;
    bool m_hasResume = false;
    int m_resumeCaret = 0;
    // Changes while the program recalculates are not the user's.
    bool m_quiet = false;
};

// Whether the text can stand as an XML element name (and survives the file's code page).
bool IsXmlElementName(const QString& name);

}
