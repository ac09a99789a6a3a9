#pragma once

#include "mainwindow/FeedbackForm.h"
#include "mainwindow/MainWindowSheet.h"
#include "mainwindow/MainWindowSlots.h"

#include <QPointer>

#include <map>

class DSPlainButton;
class DSSpinner;
class AuthTextField;
class FeedbackMessageEditor;
class NoticeRow;
class QLabel;
class QNetworkAccessManager;
class Scheduler;

// The feedback sheet: a category, the message, an optional reply e-mail (the signed-in one to begin with) and Send,
// then a thank-you view. Sending runs in a task of its own that the sheet does not keep: the user may go on editing
// or close the sheet meanwhile, and a result that arrives after the sheet has gone is only logged. A failure shows a
// fixed text; why it failed goes to the log alone. Every text follows the assistant language.
class FeedbackSheet : public MainWindowSheet
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    FeedbackSheet(
        PemoMainWindowView &view, Scheduler &scheduler, QNetworkAccessManager &network, QWidget *parent = nullptr);

    // The sheet's slot of the main window; the scheduler and the network are the application's unless given.
    static MainWindowSlots::SheetFactory factory(
        Scheduler *scheduler = nullptr, QNetworkAccessManager *network = nullptr);

    const FeedbackForm &form() const { return m_form; }

    void selectCategory(FeedbackForm::Category category);
    void submitFeedback();
    void closeFeedbackSheet();
    void startAnotherFeedback();
    void render();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildForm(QWidget *body);
    void buildThanks(QWidget *body);
    void finishSubmission(bool sent);
    void focusMessage();
    void fitHeight();

    PemoMainWindowView &m_view;
    Scheduler &m_scheduler;
    QPointer<QNetworkAccessManager> m_network;
    FeedbackForm m_form;

    QLabel *m_title = nullptr;
    DSPlainButton *m_close = nullptr;
    QWidget *m_formBody = nullptr;
    std::map<FeedbackForm::Category, DSPlainButton *> m_chips;
    FeedbackMessageEditor *m_message = nullptr;
    AuthTextField *m_email = nullptr;
    NoticeRow *m_contextNotice = nullptr;
    NoticeRow *m_notConfiguredNotice = nullptr;
    NoticeRow *m_errorNotice = nullptr;
    DSPlainButton *m_cancel = nullptr;
    DSPlainButton *m_send = nullptr;
    DSSpinner *m_sendSpinner = nullptr;
    QWidget *m_thanksBody = nullptr;
    QLabel *m_thanksTitle = nullptr;
    QLabel *m_thanksMessage = nullptr;
    DSPlainButton *m_done = nullptr;
    DSPlainButton *m_sendAnother = nullptr;
};
