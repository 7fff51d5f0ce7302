#pragma once

#include "assistant/models/devicepage.h"
#include "assistant/models/devicepagesummary.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

// One pass over a device page's text by the strict JSON grammar, nesting
// bounded by DevicePageSummary::MAX_DEPTH. It always reads the summary; given
// a page, it also builds the devices and the "info" tokens into it. Of a
// repeated key the last wins, as the console's script has it (Qt 5.15 keeps
// the first or the last, depending on the other keys).
class DevicePageScanner
{
public:
    // Reads the summary only.
    explicit DevicePageScanner(QStringView text);
    // Reads the devices and tokens into page too; the devices share text.
    DevicePageScanner(const QString& text, DevicePage& page);

    // The summary, or none when the text is not one JSON object.
    std::optional<DevicePageSummary> read();

private:
    // Where a value sits in the page, for the values the scanner reads.
    enum class Place
    {
        Other,
        Page,
        Data,
        Pagination,
        ItemCount,
        Info,
        InfoItem,
        Device,
        Owner,
        Company,
        Field,
    };

    // A field of the device being read.
    enum class Field
    {
        None,
        Id,
        IdOwner,
        Name,
        OsType,
        Token,
        LockType,
        TakeoverEnable,
        NewTakeover,
        FriendlyName,
        AgentVersion,
        Login,
        OwnerId,
        OwnerUsername,
        OwnerEmail,
        CompanyId,
        CompanyName,
        CompanyEmail,
        CompanySubdomain,
    };

    // A value that is neither an object nor a list, as it stands in the text.
    struct Scalar
    {
        enum Kind
        {
            String,
            Number,
            True,
            False,
            Null,
            Container,
        } kind = Container;
        QStringView raw;
        bool escaped = false;
    };

    bool value(Place place, Field field = Field::None);
    bool object(Place place);
    bool array(Place place);
    template <typename Item> bool container(char16_t close, Item item);
    bool member(Place parent);
    std::pair<Place, Field> place(Place parent, QStringView key, bool escaped) const;
    static Field deviceField(QStringView key);
    std::optional<QStringView> string(bool& escaped);
    bool literal(QStringView word);
    bool number(Place place);
    void skipDigits();
    void skipSpace();

    void begin(Place place);
    void assign(Field field, const Scalar& scalar);
    void keepText(const QChar* start);
    // The text of a string that many devices of a page name alike (their
    // company's and owner's): made once per page and shared.
    QString sharedText(const Scalar& scalar);
    DeviceInfo& device();

    const QString m_source;
    const QChar* const m_begin;
    const QChar* m_at;
    const QChar* const m_end;
    int m_depth = 0;
    DevicePageSummary m_summary;
    DevicePage* const m_page;
    // Shared texts by the strings as they stand in the page.
    QHash<QStringView, QString> m_texts;
    // Whether the device being read has a token, as its last "mdm_token" says.
    bool m_token = false;
};
