#include "realtime/JSONValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

struct JSONValueConverter {
    static QJsonValue toJson(const JSONValue &value)
    {
        struct Visitor {
            QJsonValue operator()(std::monostate) const { return QJsonValue(QJsonValue::Null); }
            QJsonValue operator()(const QString &text) const { return text; }
            QJsonValue operator()(double number) const { return number; }
            QJsonValue operator()(bool flag) const { return flag; }
            QJsonValue operator()(const std::shared_ptr<JSONValue::Object> &members) const
            {
                QJsonObject object;
                for (auto it = members->cbegin(); it != members->cend(); ++it) {
                    object.insert(it.key(), toJson(it.value()));
                }
                return object;
            }
            QJsonValue operator()(const std::shared_ptr<JSONValue::Array> &items) const
            {
                QJsonArray array;
                for (const JSONValue &item : *items) {
                    array.append(toJson(item));
                }
                return array;
            }
        };
        return std::visit(Visitor {}, value.m_storage);
    }
};

QByteArray JSONValue::serialized() const
{
    const QJsonValue json = JSONValueConverter::toJson(*this);
    if (json.isObject()) {
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
    }
    if (json.isArray()) {
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
    }
    // A scalar on its own: serialise it inside an array and cut the brackets off again.
    const QByteArray wrapped = QJsonDocument(QJsonArray { json }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
