#pragma once

#include <QMap>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

// One value of a realtime message: text, number, Boolean, object, array or null. Objects keep their keys sorted,
// so the same value always serialises to the same text.
class JSONValue
{
public:
    using Object = QMap<QString, JSONValue>;
    using Array = std::vector<JSONValue>;

    JSONValue() = default; // null
    static JSONValue string(QString text) { return JSONValue(Storage(std::move(text))); }
    static JSONValue number(double value) { return JSONValue(Storage(value)); }
    static JSONValue boolean(bool value) { return JSONValue(Storage(value)); }
    static JSONValue object(Object members) { return JSONValue(Storage(std::make_shared<Object>(std::move(members)))); }
    static JSONValue array(Array items) { return JSONValue(Storage(std::make_shared<Array>(std::move(items)))); }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_storage); }
    // Compact JSON text of this value.
    QByteArray serialized() const;

private:
    friend struct JSONValueConverter;
    using Storage
        = std::variant<std::monostate, QString, double, bool, std::shared_ptr<Object>, std::shared_ptr<Array>>;
    explicit JSONValue(Storage storage)
        : m_storage(std::move(storage))
    {
    }

    Storage m_storage;
};
