#include "common/u_textfiles.h"

#include "common/u_controls.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"
#include "platform/text/strings.h"

#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>
#include <QSet>

#include <algorithm>

QString RepeatChar(int count, QChar character)
{
    if (count < 1)
        return QString();
    return QString(count, character);
}

QString PadText(const QString &text, QChar fill, int width, bool fillOnRight)
{
    const QString trimmed = TrimText(text);
    const qsizetype length = trimmed.size();
    if (trimmed.isEmpty() || length >= width)
        return trimmed;
    const QString padding = RepeatChar(width - static_cast<int>(length) - 1, fill);
    return fillOnRight ? trimmed + u' ' + padding : padding + u' ' + trimmed;
}

QStringList KeyValueLinesFromBytes(const QByteArray &bytes)
{
    // The program writes windows-1250; an editor that saved the file as UTF-8 marks it so, and the
    // mark would otherwise hide the first key.
    const QByteArrayView utf8Bom("\xEF\xBB\xBF");
    const QString text = bytes.startsWith(utf8Bom) ? QString::fromUtf8(QByteArrayView(bytes).sliced(utf8Bom.size()))
                                                   : DecodeCp1250(bytes);
    QStringList lines;
    // A settings file is tiny, but a damaged or hostile one need not be: comparing each line with
    // every kept one would be quadratic, so the kept lines are remembered in a hash set.
    QSet<QString> seen;
    auto take = [&](qsizetype begin, qsizetype end) {
        const QString line = TrimText(text.mid(begin, end - begin));
        const QString folded = line.toLower();
        if (seen.contains(folded))
            return;
        seen.insert(folded);
        lines.append(line);
    };
    const qsizetype size = text.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        take(begin, i);
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        begin = i + 1;
    }
    // A last line without its line end still counts; a line end at the very end adds no line.
    if (begin < size)
        take(begin, size);
    return lines;
}

qsizetype WholeLinesLength(QByteArrayView bytes)
{
    for (qsizetype i = bytes.size(); i > 0; --i)
        if (bytes[i - 1] == '\r' || bytes[i - 1] == '\n')
            return i;
    return 0;
}

QStringList LoadKeyValueFile(const QString &fileName, UnreadPart *unread)
{
    if (unread)
        *unread = {};
    const QString path = TrimLower(fileName);
    if (!files::FileExists(path))
        return QStringList();
    qint64 unreadBytes = 0;
    QByteArray bytes = files::ReadFileStart(path, files::kSettingsFileMaxBytes, &unreadBytes);
    if (unreadBytes == 0)
        return KeyValueLinesFromBytes(bytes);
    // Cut off in the middle of a line: the keys are found wherever they stand in what was read,
    // but a line's beginning is no line, so only the whole lines count.
    const qsizetype whole = WholeLinesLength(bytes);
    if (unread) {
        qint64 lineEnds = 0;
        for (qsizetype i = 0; i < whole; ++i)
            if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= whole || bytes[i + 1] != '\n')))
                ++lineEnds;
        *unread = {unreadBytes + (bytes.size() - whole), lineEnds + 1};
    }
    bytes.truncate(whole);
    return KeyValueLinesFromBytes(bytes);
}

QString FindKeyValue(const QStringList &list, const QString &key)
{
    const QString trimmedKey = TrimText(key);
    if (trimmedKey.isEmpty())
        return QString();
    const QString foldedKey = trimmedKey.toLower();
    const qsizetype keyLength = trimmedKey.size();
    for (const QString &item : list) {
        const QString line = TrimText(item);
        if (TrimLower(line.left(keyLength)) == foldedKey)
            return TrimText(line.mid(keyLength));
    }
    return QString();
}

QChar FirstLineBreak(const QString &text)
{
    const auto found = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return found == text.cend() ? QChar() : *found;
}

QString ReadTextKey(const QStringList &list, const QString &key, const QString &defaultText)
{
    const QString value = TrimText(FindKeyValue(list, key));
    return value.isEmpty() ? TrimText(defaultText) : value;
}

void ReadCheckKey(const QStringList &list, QCheckBox *checkBox, const QString &key, bool defaultChecked)
{
    const QString value = TrimText(FindKeyValue(list, key));
    const QString first = TrimText(value.left(1)).toUpper();
    if (first.isEmpty()) {
        checkBox->setChecked(defaultChecked);
        return;
    }
    checkBox->setChecked(first == u"T" || first == u"Y" || first == u"1");
}

void ReadMaskKey(const QStringList &list, QLineEdit *edit, const QString &key, const QString &defaultText)
{
    const QString value = TrimText(FindKeyValue(list, key));
    edit->setText(value.isEmpty() ? defaultText : value);
}

void ReadColorKey(const QStringList &list, QWidget *panel, const QString &key, TColor defaultColor)
{
    SetPanelFontColor(panel, clBlack);
    const QString value = TrimText(FindKeyValue(list, key));
    if (value.isEmpty()) {
        SetPanelColor(panel, defaultColor);
        return;
    }
    TColor color = clBlack; // what a value that does not convert gives
    ConvertColorValue(value, &color);
    SetPanelColor(panel, color);
}

namespace {

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

bool ConvertIntegerValue(const QString &text, std::int32_t *out)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < size && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < size && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= size)
        return false;
    // The magnitude is capped just past what a signed 32-bit value can take, so that any number
    // of leading zeros or digits is read without overflowing.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < size; ++i) {
        const int digit = DigitValue(text.at(i), base);
        if (digit < 0)
            return false;
        magnitude = std::min<std::int64_t>(magnitude * base + digit, limit + 1);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < -limit || value > limit - 1)
        return false;
    if (out)
        *out = static_cast<std::int32_t>(value);
    return true;
}

bool ConvertColorValue(const QString &text, TColor *out)
{
    return ConvertIntegerValue(text, out);
}
