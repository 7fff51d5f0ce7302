#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QXmppIq.h>

class QDomElement;

// A device command or its answer: an IQ whose only child is the loxi element.
class LoxiCommandIq : public QXmppIq
{
public:
    // Set by the sending side only, never on the wire.
    enum InternalError
    {
        NoError = 0,
        NoAnswer = 1,
        NotConnected = 2,
    };

    LoxiCommandIq() = default;
    LoxiCommandIq(const LoxiCommandIq& other) = default;
    LoxiCommandIq& operator=(const LoxiCommandIq& other) = default;
    ~LoxiCommandIq() override = default;

    int internalError() const { return m_internalError; }
    void setInternalError(int error) { m_internalError = error; }

    QString body() const { return m_body; }
    void setBody(const QString& body) { m_body = body; }
    // Stores the object as compact JSON text.
    void setJsonBody(const QJsonObject& body);
    // The body as a JSON object; an empty object (and a log line) when it is not one.
    QJsonObject jsonBody() const;

    QString command() const { return m_command; }
    void setCommand(const QString& command) { m_command = command; }

    // Travels and is copied with the stanza; not on the wire.
    int secondaryStatus() const { return m_secondaryStatus; }
    void setSecondaryStatus(int status) { m_secondaryStatus = status; }

    // True when the IQ's first child element named loxi is in the loxi namespace.
    static bool isLoxiCommandIq(const QDomElement& element);

protected:
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    // Declaration order is the order a copy takes them in.
    int m_internalError = NoError;
    QString m_body;
    QString m_command;
    int m_secondaryStatus = -1;
};

Q_DECLARE_METATYPE(LoxiCommandIq)
