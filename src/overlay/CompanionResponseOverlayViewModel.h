#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// A spring that carries a value to its target: `response` is the period of the undamped oscillation in
// seconds, `dampingFraction` 1 means critically damped.
struct CardSpring {
    double response = 0.26;
    double dampingFraction = 0.84;
};

// The reply card's observable state. The view renders it; the manager owns and writes it. The callbacks are
// the view's requests back to the manager.
class CompanionResponseOverlayViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString streamingResponseText READ streamingResponseText NOTIFY changed)
    Q_PROPERTY(bool isShowingResponse READ isShowingResponse NOTIFY changed)
    Q_PROPERTY(bool isPinnedResponse READ isPinnedResponse NOTIFY changed)
    Q_PROPERTY(QString copyHintText READ copyHintText NOTIFY changed)
    Q_PROPERTY(QString copiedConfirmationText READ copiedConfirmationText NOTIFY changed)
    Q_PROPERTY(bool showsCopyConfirmation READ showsCopyConfirmation NOTIFY changed)
    Q_PROPERTY(double cardOpacity READ cardOpacity NOTIFY cardAppearanceChanged)
    Q_PROPERTY(double cardScale READ cardScale NOTIFY cardAppearanceChanged)

public:
    using Callback = std::function<void()>;

    explicit CompanionResponseOverlayViewModel(QObject *parent = nullptr);

    QString streamingResponseText() const { return m_streamingResponseText; }
    bool isShowingResponse() const { return m_isShowingResponse; }
    bool isPinnedResponse() const { return m_isPinnedResponse; }
    QString copyHintText() const { return m_copyHintText; }
    QString copiedConfirmationText() const { return m_copiedConfirmationText; }
    bool showsCopyConfirmation() const { return m_showsCopyConfirmation; }
    double cardOpacity() const { return m_cardOpacity; }
    double cardScale() const { return m_cardScale; }
    // How the view should move to the current opacity and scale; none means at once.
    std::optional<CardSpring> cardAnimation() const { return m_cardAnimation; }

    void setStreamingResponseText(const QString &text);
    void setShowingResponse(bool showing);
    void setPinnedResponse(bool pinned);
    void setCopyHintText(const QString &text);
    void setCopiedConfirmationText(const QString &text);
    void setShowsCopyConfirmation(bool shows);
    void setCardAppearance(double opacity, double scale, std::optional<CardSpring> animation = std::nullopt);

    // Each does nothing until the manager installs its handler.
    Callback onCopyRequested;
    Callback onCloseRequested;
    Callback onDragChanged;
    Callback onDragEnded;

Q_SIGNALS:
    // Any of the text and flag properties changed.
    void changed();
    void cardAppearanceChanged();

private:
    template<typename T> void assign(T &field, const T &value);

    QString m_streamingResponseText;
    bool m_isShowingResponse = false;
    bool m_isPinnedResponse = false;
    QString m_copyHintText;
    QString m_copiedConfirmationText;
    bool m_showsCopyConfirmation = false;
    double m_cardOpacity = 0.0;
    double m_cardScale = 0.94;
    std::optional<CardSpring> m_cardAnimation;
};
