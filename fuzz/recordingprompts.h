#pragma once
// The prompts of the harnesses that read estimates: the texts of the boxes a reading shows, each
// answered with its default button, and no chooser ever opened.
#include <q7/prompts.h>

#include <QStringList>

namespace q7fuzz {

class RecordingPrompts : public q7::Prompts {
public:
    QStringList texts;
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        texts << request.text;
        return request.defaultButton;
    }
    void beep(q7::BoxSound) override {}
    std::optional<QString> openFileName(const q7::FileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const q7::FileRequest&) override { return std::nullopt; }
    std::optional<QString> folder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<uint32_t> color(uint32_t) override { return std::nullopt; }
    void showHelp(int) override {}
};

}
