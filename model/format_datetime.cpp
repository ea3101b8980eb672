// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/format_datetime.h"

#include <charconv>

#include <fmt/format.h>

#include "model/errors.h"

namespace quern {
namespace {

// ASCII only: format letters and AM/PM words are ASCII, and the locale must not matter.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (prefix.empty() || s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(s[i]) != Upper(prefix[i])) return false;
    return true;
}

void AppendNumber(std::string& out, int value, int digits)
{
    if (value >= 0 && value < 100 && digits <= 2) {
        if (value >= 10 || digits == 2) out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
        return;
    }
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    for (auto n = r.ptr - buf; n < digits; ++n) out += '0';
    out.append(buf, r.ptr);
}

class Formatter {
public:
    Formatter(std::string& out, TDateTime dt, const TFormatSettings& fs) : out_(out), dt_(dt), fs_(fs) {}

    // Nested formats (c, ddddd, t, ...) expand one level deep, like Delphi, so a settings
    // format that names itself cannot recurse without end.
    void Append(std::string_view f, int level = 0)
    {
        if (level >= 2) return;
        char lastToken = ' ';
        bool use12Hour = false;
        std::size_t i = 0;
        while (i < f.size()) {
            const char starter = f[i];
            char token = Upper(starter);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            ++i;
            auto count = [&] {
                int n = 1;
                while (i < f.size() && f[i] == starter) {
                    ++i;
                    ++n;
                }
                return n;
            };
            switch (token) {
            case 'Y': {
                const int n = count();
                if (n <= 2)
                    AppendNumber(out_, Fields().year % 100, 2);
                else
                    AppendNumber(out_, Fields().year, 4);
                break;
            }
            case 'M': {
                const int n = count();
                const int month = Fields().month;
                if (n <= 2)
                    AppendNumber(out_, month, n);
                else
                    out_ += n == 3 ? fs_.ShortMonthNames[month - 1] : fs_.LongMonthNames[month - 1];
                break;
            }
            case 'D': {
                const int n = count();
                if (n <= 2)
                    AppendNumber(out_, Fields().day, n);
                else if (n == 3)
                    out_ += fs_.ShortDayNames[DayOfWeek(dt_) - 1];
                else if (n == 4)
                    out_ += fs_.LongDayNames[DayOfWeek(dt_) - 1];
                else if (n == 5)
                    Append(fs_.ShortDateFormat, level + 1);
                else
                    Append(fs_.LongDateFormat, level + 1);
                break;
            }
            case 'H': {
                const int n = count();
                use12Hour = use12Hour || TwelveHourAhead(f.substr(i));
                int h = Fields().hour;
                if (use12Hour) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                AppendNumber(out_, h, n > 2 ? 2 : n);
                break;
            }
            case 'N': {
                const int n = count();
                AppendNumber(out_, Fields().minute, n > 2 ? 2 : n);
                break;
            }
            case 'S': {
                const int n = count();
                AppendNumber(out_, Fields().second, n > 2 ? 2 : n);
                break;
            }
            case 'Z': {
                const int n = count();
                AppendNumber(out_, Fields().msec, n > 3 ? 3 : n);
                break;
            }
            case 'T': {
                const int n = count();
                Append(n == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
                break;
            }
            case 'C': {
                count();
                Append(fs_.ShortDateFormat, level + 1);
                const TDateTimeFields& t = Fields();
                if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.msec != 0) {
                    out_ += ' ';
                    Append(fs_.LongTimeFormat, level + 1);
                }
                break;
            }
            case 'A': {
                const std::string_view rest = f.substr(i - 1);
                const bool pm = Fields().hour >= 12;
                if (StartsWithNoCase(rest, "am/pm")) {
                    out_ += rest.substr(pm ? 3 : 0, 2);
                    i += 4;
                    use12Hour = true;
                } else if (StartsWithNoCase(rest, "a/p")) {
                    out_ += rest[pm ? 2 : 0];
                    i += 2;
                    use12Hour = true;
                } else if (StartsWithNoCase(rest, "ampm")) {
                    out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
                    i += 3;
                    use12Hour = true;
                } else if (StartsWithNoCase(rest, "aaaa")) {
                    out_ += fs_.LongDayNames[DayOfWeek(dt_) - 1];
                    i += 3;
                } else if (StartsWithNoCase(rest, "aaa")) {
                    out_ += fs_.ShortDayNames[DayOfWeek(dt_) - 1];
                    i += 2;
                } else {
                    out_ += starter;
                }
                break;
            }
            case '/':
                if (fs_.DateSeparator != '\0') out_ += fs_.DateSeparator;
                break;
            case ':':
                if (fs_.TimeSeparator != '\0') out_ += fs_.TimeSeparator;
                break;
            case '\'':
            case '"': {
                const std::size_t end = f.find(starter, i);
                const std::size_t stop = end == std::string_view::npos ? f.size() : end;
                out_ += f.substr(i, stop - i);
                i = end == std::string_view::npos ? f.size() : end + 1;
                break;
            }
            default:
                out_ += starter;
                break;
            }
        }
    }

private:
    // Whether an AM/PM token follows the hour before the next hour token (outside quotes).
    static bool TwelveHourAhead(std::string_view rest)
    {
        char quote = 0;
        for (std::size_t p = 0; p < rest.size(); ++p) {
            const char c = rest[p];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == 'a' || c == 'A') {
                const std::string_view r = rest.substr(p);
                return StartsWithNoCase(r, "am/pm") || StartsWithNoCase(r, "a/p") ||
                       StartsWithNoCase(r, "ampm");
            } else if (c == 'h' || c == 'H') {
                return false;
            }
        }
        return false;
    }

    const TDateTimeFields& Fields()
    {
        if (!decoded_) {
            fields_ = DecodeDateTime(dt_);
            decoded_ = true;
        }
        return fields_;
    }

    std::string& out_;
    TDateTime dt_;
    const TFormatSettings& fs_;
    TDateTimeFields fields_;
    bool decoded_ = false;
};

// ---- parsing ----

class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    void SkipBlanks()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    bool AtEnd() const { return pos_ >= s_.size(); }
    std::size_t Pos() const { return pos_; }
    void SetPos(std::size_t p) { pos_ = p; }
    std::string_view Rest() const { return s_.substr(pos_); }

    bool Char(char c)
    {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Up to 4 digits after blanks; length gets the number of digits.
    bool Number(int& value, int& length)
    {
        SkipBlanks();
        value = 0;
        length = 0;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && length < 4) {
            value = value * 10 + (s_[pos_] - '0');
            ++length;
            ++pos_;
        }
        return length > 0;
    }

    bool Word(std::string_view w)
    {
        SkipBlanks();
        if (StartsWithNoCase(Rest(), w)) {
            pos_ += w.size();
            return true;
        }
        return false;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

enum class DateOrder { DMY, MDY, YMD };

DateOrder OrderOf(std::string_view shortDateFormat)
{
    for (char c : shortDateFormat) {
        switch (Upper(c)) {
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        case 'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::YMD;
}

int CurrentYear()
{
    return DecodeDateTime(Now()).year;
}

// A year of one or two digits lies within 50 years of the current year.
int ExpandYear(int year, int length)
{
    if (length > 2 || year > 99) return year;
    const int pivot = CurrentYear() - 50;
    year += pivot / 100 * 100;
    if (year < pivot) year += 100;
    return year;
}

bool ScanDate(Scanner& sc, TDateTime& out, const TFormatSettings& fs)
{
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    int y = 0, m = 0, d = 0;
    if (sc.Char(fs.DateSeparator)) {
        if (!sc.Number(n3, l3)) return false;
        switch (order) {
        case DateOrder::DMY: d = n1; m = n2; y = ExpandYear(n3, l3); break;
        case DateOrder::MDY: m = n1; d = n2; y = ExpandYear(n3, l3); break;
        case DateOrder::YMD: y = ExpandYear(n1, l1); m = n2; d = n3; break;
        }
    } else {
        y = CurrentYear();
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    return TryEncodeDate(y, m, d, out);
}

// Returns 0 for AM, 12 for PM, -1 when neither follows.
int ScanAmPm(Scanner& sc, const TFormatSettings& fs)
{
    for (std::string_view am : {std::string_view(fs.TimeAMString), std::string_view("AM"),
                                std::string_view("A")})
        if (sc.Word(am)) return 0;
    for (std::string_view pm : {std::string_view(fs.TimePMString), std::string_view("PM"),
                                std::string_view("P")})
        if (sc.Word(pm)) return 12;
    return -1;
}

bool ScanTime(Scanner& sc, TDateTime& out, const TFormatSettings& fs)
{
    int baseHour = ScanAmPm(sc, fs);
    int hour = 0, minute = 0, second = 0, msec = 0, len = 0;
    if (!sc.Number(hour, len)) return false;
    bool separated = false;
    if (sc.Char(fs.TimeSeparator)) {
        separated = true;
        if (!sc.Number(minute, len)) return false;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(second, len)) return false;
            if (sc.Char(fs.DecimalSeparator) || sc.Char('.')) {
                // A fraction of a second: ".5" is 500 ms.
                int frac = 0;
                if (!sc.Number(frac, len)) return false;
                if (len > 3) return false;
                msec = frac * (len == 1 ? 100 : len == 2 ? 10 : 1);
            }
        }
    }
    if (baseHour < 0) baseHour = ScanAmPm(sc, fs);
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12) return false;
        if (hour == 12) hour = 0;
        hour += baseHour;
    } else if (!separated) {
        return false;
    }
    sc.SkipBlanks();
    return TryEncodeTime(hour, minute, second, msec, out);
}

} // namespace

std::string DateReadOrder(const TFormatSettings& fs)
{
    const char sep = fs.DateSeparator;
    switch (OrderOf(fs.ShortDateFormat)) {
    case DateOrder::DMY: return fmt::format("dd{0}mm{0}yy", sep);
    case DateOrder::MDY: return fmt::format("mm{0}dd{0}yy", sep);
    case DateOrder::YMD: break;
    }
    return fmt::format("yy{0}mm{0}dd", sep);
}

void AppendFormatDateTime(std::string& out, std::string_view format, TDateTime dt,
                          const TFormatSettings& fs)
{
    Formatter(out, dt, fs).Append(format.empty() ? std::string_view("c") : format);
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs)
{
    std::string out;
    AppendFormatDateTime(out, format, dt, fs);
    return out;
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("ddddd", dt, fs);
}

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("tt", dt, fs);
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs)
{
    return FormatDateTime("c", dt, fs);
}

bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs)
{
    Scanner sc(s);
    TDateTime d = 0;
    if (!ScanDate(sc, d, fs)) return false;
    sc.SkipBlanks();
    if (!sc.AtEnd()) return false;
    out = d;
    return true;
}

bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs)
{
    Scanner sc(s);
    TDateTime t = 0;
    if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
    out = t;
    return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs)
{
    Scanner sc(s);
    TDateTime date = 0;
    TDateTime time = 0;
    if (ScanDate(sc, date, fs)) {
        sc.SkipBlanks();
        if (sc.AtEnd() || (ScanTime(sc, time, fs) && sc.AtEnd())) {
            out = date < 0 ? date - time : date + time;
            return true;
        }
    }
    return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToDate(s, v, fs)) throw EConvertError(fmt::format("'{}' is not a valid date", s));
    return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToTime(s, v, fs)) throw EConvertError(fmt::format("'{}' is not a valid time", s));
    return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs)
{
    TDateTime v = 0;
    if (!TryStrToDateTime(s, v, fs))
        throw EConvertError(fmt::format("'{}' is not a valid date and time", s));
    return v;
}

} // namespace quern
