// Financial worksheet functions: the time-value-of-money closed forms, discounting, and the rate finders
// that search by Newton's method. No search takes more than 100 steps; no result is anything but a Float.
#include "formula/functions_financial.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "types/failure.h"

namespace vantrel {
namespace {

constexpr int kMaxSteps = 100;
constexpr double kTolerance = 1e-10;

// Argument i when given, else the default; a given argument is evaluated and converted at once.
double number_or(const FunctionCall& call, std::size_t i, double fallback) {
    return i < call.args.size() ? number_or_answer(call, i) : fallback;
}

// A date of XNPV and XIRR: its whole days, as Excel counts them.
std::optional<double> day_number(const Value& value) {
    const auto number = stored_number(value);
    if (!number) return std::nullopt;
    return std::trunc(*number);
}

// Whether the numbers hold a gain and a loss, without which no rate brings their value to zero.
bool has_both_signs(const std::vector<double>& xs) {
    bool positive = false;
    bool negative = false;
    for (const double x : xs) {
        positive = positive || x > 0;
        negative = negative || x < 0;
    }
    return positive && negative;
}

// The numbers (Integer, Float, Date) of argument i's list; other values are skipped, and the first error
// value is the answer.
std::vector<double> list_numbers(const FunctionCall& call, std::size_t i, NumberRules rules = {}) {
    return argument_numbers_or_answer(call, i, i + 1, rules);
}

// The arguments of FV, PV, PMT and NPER: three numbers, then two more that are 0 when not given, each
// evaluated and converted in turn.
struct FiveNumbers {
    double a, b, c, d, type;
};

FiveNumbers five_numbers(const FunctionCall& call) {
    FiveNumbers n{};
    n.a = number_or_answer(call, 0);
    n.b = number_or_answer(call, 1);
    n.c = number_or_answer(call, 2);
    n.d = number_or(call, 3, 0);
    n.type = number_or(call, 4, 0);
    return n;
}

// The payment per period of an annuity of nper periods (w = (1 + rate)^nper; straight division at rate 0).
double annuity_payment(double rate, double nper, double pv, double fv, double type) {
    const double w = std::pow(1 + rate, nper);
    if (rate != 0) return -(pv * w + fv) * rate / ((rate * type + 1) * (w - 1));
    return -(pv + fv) / nper;
}

Value fv_function(const FunctionCall& call) {
    check_count(call, 3, 5, "FV requires 3 to 5 arguments");
    const auto [rate, nper, pmt, pv, type] = five_numbers(call);
    if (rate == 0) return float_result(-(pmt * nper + pv));
    const double w = std::pow(1 + rate, nper);
    return float_result(-((w - 1) * (pmt * (rate * type + 1)) / rate + pv * w));
}

Value pv_function(const FunctionCall& call) {
    check_count(call, 3, 5, "PV requires 3 to 5 arguments");
    const auto [rate, nper, pmt, fv, type] = five_numbers(call);
    if (rate == 0) return float_result(-(pmt * nper + fv));
    const double w = std::pow(1 + rate, nper);
    return float_result(-((1 - 1 / w) * (pmt * (rate * type + 1)) / rate + fv / w));
}

Value pmt_function(const FunctionCall& call) {
    check_count(call, 3, 5, "PMT requires 3 to 5 arguments");
    const auto [rate, nper, pv, fv, type] = five_numbers(call);
    // No periods: a division by zero at rate 0, an annuity factor of zero otherwise.
    if (nper == 0) return Value(rate == 0 ? ErrorKind::DivZero : ErrorKind::Num);
    return float_result(annuity_payment(rate, nper, pv, fv, type));
}

Value nper_function(const FunctionCall& call) {
    check_count(call, 3, 5, "NPER requires 3 to 5 arguments");
    const auto [rate, pmt, pv, fv, type] = five_numbers(call);
    if (rate == 0) {
        if (pmt == 0) return Value(ErrorKind::DivZero);
        return float_result(-(pv + fv) / pmt);
    }
    const double a = pmt * (rate * type + 1) / rate;
    if (pv + a == 0) return Value(ErrorKind::Num);
    const double x = (a - fv) / (pv + a);
    if (x <= 0) return Value(ErrorKind::Num);
    return float_result(std::log(x) / std::log(1 + rate));
}

// IPMT and PPMT: the interest part of payment `per`, and the payment itself.
struct PaymentParts {
    double payment;
    double interest;
};

std::variant<PaymentParts, ErrorKind> payment_parts(const FunctionCall& call) {
    const double rate = number_or_answer(call, 0);
    const double per = number_or_answer(call, 1);
    // A fractional period is refused before anything else is evaluated.
    if (per - std::trunc(per) != 0 || std::isnan(per)) return ErrorKind::Value;
    const double nper = number_or_answer(call, 2);
    const double pv = number_or_answer(call, 3);
    const double fv = number_or(call, 4, 0);
    const double type = number_or(call, 5, 0);
    const std::int64_t p = truncate_to<std::int64_t>(per);
    if (p < 1 || nper < static_cast<double>(p)) return ErrorKind::Num;
    const double pmt = annuity_payment(rate, nper, pv, fv, type);
    const double before = static_cast<double>(p - 1);
    double balance = 0;
    if (rate != 0) {
        const double k = std::pow(1 + rate, before);
        balance = (k - 1) * ((rate * type + 1) * pmt) / rate + pv * k;
    } else {
        balance = pv + pmt * before;
    }
    double interest = -balance * rate;
    if (type == 1) interest = p == 1 ? 0.0 : interest / (1 + rate);
    return PaymentParts{pmt, interest};
}

Value ipmt_function(const FunctionCall& call) {
    check_count(call, 4, 6, "IPMT requires 4 to 6 arguments");
    const auto parts = payment_parts(call);
    if (const auto* error = std::get_if<ErrorKind>(&parts)) return Value(*error);
    return float_result(std::get<PaymentParts>(parts).interest);
}

Value ppmt_function(const FunctionCall& call) {
    check_count(call, 4, 6, "PPMT requires 4 to 6 arguments");
    const auto parts = payment_parts(call);
    if (const auto* error = std::get_if<ErrorKind>(&parts)) return Value(*error);
    const PaymentParts& p = std::get<PaymentParts>(parts);
    return float_result(p.payment - p.interest);
}

Value npv_function(const FunctionCall& call) {
    check_count(call, 2, kAnyCount, "NPV requires at least 2 arguments");
    const double rate = number_or_answer(call, 0);
    double sum = -0.0;
    double j = 0;
    for_each_argument_number(call, 1, call.args.size(), {}, [&](double x) { sum += x / std::pow(1 + rate, ++j); });
    return float_result(sum);
}

// A Newton search from `guess`: step = f / f' until a step smaller than the tolerance; #NUM! when f'
// is 0 (if `zero_slope_fails`) or after the last step. An infinite or NaN step never converges. With
// `above_minus_one`, where f has no value at -1 and below (fractional powers of 1 + r), a step that would
// land there goes halfway to -1 instead, so that a far guess (4, say) still comes down to the rate.
template <typename F>
Value newton(double guess, bool zero_slope_fails, F f_and_slope, bool above_minus_one = false) {
    double r = guess;
    for (int step_no = 0; step_no < kMaxSteps; ++step_no) {
        const auto [f, slope] = f_and_slope(r);
        if (zero_slope_fails && slope == 0) return Value(ErrorKind::Num);
        double step = f / slope;
        if (above_minus_one && !(r - step > -1)) step = (r + 1) / 2;
        r -= step;
        if (std::fabs(step) < kTolerance) return float_result(r);
    }
    return Value(ErrorKind::Num);
}

struct Slope {
    double f;
    double slope;
};

Value irr_function(const FunctionCall& call) {
    check_count(call, 1, 2, "IRR requires 1 to 2 arguments");
    const double guess = number_or(call, 1, 0.1);  // its error wins over one among the values
    // Texts, truth values and blanks among the values are passed over, and an error value among them is
    // #VALUE! (Excel's cached answers over -0.1, 2, 0, 4, 5, a blank, "ciao", TRUE, and over -0.1, 2,
    // "ciao", TRUE, #N/A).
    const std::vector<double> xs = list_numbers(call, 0, {.errors_as_value = true});
    if (xs.empty()) return Value(ErrorKind::Num);
    if (!has_both_signs(xs)) return Value(ErrorKind::Num);
    return newton(guess, true, [&xs](double r) {
        Slope s{0, 0};
        for (std::size_t t = 0; t < xs.size(); ++t) {
            const double td = static_cast<double>(t);
            s.f += xs[t] / std::pow(1 + r, td);
            s.slope += -td * xs[t] / std::pow(1 + r, td + 1);
        }
        return s;
    });
}

Value mirr_function(const FunctionCall& call) {
    check_count(call, 3, 3, "MIRR requires 3 arguments");
    const std::vector<double> xs = list_numbers(call, 0);
    if (xs.size() <= 1) return Value(ErrorKind::Num);
    const double finance = number_or_answer(call, 1);
    const double reinvest = number_or_answer(call, 2);
    const std::size_t n = xs.size();
    double neg = -0.0;
    double pos = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (xs[i] < 0) neg += xs[i] / std::pow(1 + finance, static_cast<double>(i));
        if (xs[i] > 0) pos += xs[i] * std::pow(1 + reinvest, static_cast<double>(n - 1 - i));
    }
    if (neg == 0 || pos == 0) return Value(ErrorKind::DivZero);
    return float_result(std::pow(pos / -neg, 1.0 / static_cast<double>(n - 1)) - 1);
}

Value rate_function(const FunctionCall& call) {
    check_count(call, 3, 6, "RATE requires 3 to 6 arguments");
    const double nper = number_or_answer(call, 0);
    const double pmt = number_or_answer(call, 1);
    const double pv = number_or_answer(call, 2);
    const double fv = number_or(call, 3, 0);
    const double type = number_or(call, 4, 0);
    const double guess = number_or(call, 5, 0.1);
    return newton(guess, false, [=](double r) {
        const double g = std::pow(1 + r, nper);
        const double h = std::pow(1 + r, nper - 1);
        const double f = (1 + type * r) * pmt * (g - 1) / r + pv * g + fv;
        const double slope = pmt * ((nper * h * r - (g - 1)) * (1 + type * r) / (r * r) + type * (g - 1) / r) +
                             pv * nper * h;
        return Slope{f, slope};
    });
}

// The values and dates lists of XNPV and XIRR, or #VALUE! when they differ in length or are empty. The
// first error value among them, a value before its date, is the answer.
struct Cashflows {
    std::vector<Value> values;
    std::vector<Value> dates;
};

std::optional<Cashflows> cashflows(const FunctionCall& call, std::size_t first) {
    Cashflows flows{expand_arg_values(call.args[first], call.cells), {}};
    flows.dates = expand_arg_values(call.args[first + 1], call.cells);
    if (flows.values.empty() || flows.values.size() != flows.dates.size()) return std::nullopt;
    for (std::size_t i = 0; i < flows.values.size(); ++i) {
        for (const Value* value : {&flows.values[i], &flows.dates[i]}) {
            if (value->is(ValueTag::Error)) throw ErrorValueAnswer{value->error()};
        }
    }
    return flows;
}

Value xnpv_function(const FunctionCall& call) {
    check_count(call, 3, 3, "XNPV requires 3 arguments");
    refuse_ranges_of_cells(call, {0});
    const double rate = non_boolean_number_or_answer(call, 0);
    const auto flows = cashflows(call, 1);
    if (!flows) return Value(ErrorKind::Value);
    if (!(rate > 0)) return Value(ErrorKind::Num);
    const auto d0 = day_number(flows->dates.front());
    if (!d0) return Value(ErrorKind::Value);
    double sum = 0;
    for (std::size_t i = 0; i < flows->values.size(); ++i) {
        const auto v = stored_number(flows->values[i]);
        if (!v) return Value(ErrorKind::Value);
        const auto d = day_number(flows->dates[i]);
        if (!d) return Value(ErrorKind::Value);
        if (*d < *d0) return Value(ErrorKind::Num);
        sum += *v / std::pow(1 + rate, (*d - *d0) / 365);
    }
    return float_result(sum);
}

Value xirr_function(const FunctionCall& call) {
    check_count(call, 2, 3, "XIRR requires 2 to 3 arguments");
    refuse_ranges_of_cells(call, {2});
    const auto flows = cashflows(call, 0);
    if (!flows) return Value(ErrorKind::Value);
    const double guess = call.args.size() == 3 ? non_boolean_number_or_answer(call, 2) : 0.1;
    if (!(guess > -1)) return Value(ErrorKind::Num);
    const auto d0 = day_number(flows->dates.front());
    if (!d0) return Value(ErrorKind::Value);
    // Pairs with a value or date that is not a number are skipped; the years still count from d0.
    std::vector<std::pair<double, double>> pairs;
    std::vector<double> amounts;
    for (std::size_t i = 0; i < flows->values.size(); ++i) {
        if (flows->values[i].is(ValueTag::Boolean)) return Value(ErrorKind::Value);
        const auto v = stored_number(flows->values[i]);
        const auto d = day_number(flows->dates[i]);
        if (!v || !d) continue;
        if (*d < *d0) return Value(ErrorKind::Num);
        pairs.emplace_back(*v, (*d - *d0) / 365);
        amounts.push_back(*v);
    }
    if (pairs.empty()) return Value(ErrorKind::Value);
    if (!has_both_signs(amounts)) return Value(ErrorKind::Num);
    return newton(
        guess, true,
        [&pairs](double r) {
            Slope s{0, 0};
            for (const auto& [v, t] : pairs) {
                s.f += v / std::pow(1 + r, t);
                s.slope += -v * t / std::pow(1 + r, t + 1);
            }
            return s;
        },
        true);
}

}  // namespace

std::span<const FunctionEntry> financial_functions() {
    static constexpr FunctionEntry entries[] = {
        {"FV", fv_function},     {"IPMT", ipmt_function}, {"IRR", irr_function},   {"MIRR", mirr_function},
        {"NPER", nper_function}, {"NPV", npv_function},   {"PMT", pmt_function},   {"PPMT", ppmt_function},
        {"PV", pv_function},     {"RATE", rate_function}, {"XIRR", xirr_function}, {"XNPV", xnpv_function},
    };
    return entries;
}

}  // namespace vantrel
