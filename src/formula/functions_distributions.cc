// Variances, correlation, covariances and the normal and t distributions, with the fixed approximations
// their results are defined by. Results are Float or #NUM! / #DIV/0!, never NaN.
#include "formula/functions_distributions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "formula/convert.h"
#include "types/failure.h"

namespace vantrel {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
constexpr double kPi = 3.141592653589793;
constexpr double kLnPi = 1.1447298858494002;
constexpr double kLnSqrt2Pi = 0.9189385332046727;

Value num_error() { return Value(ErrorKind::Num); }

double mean_of(const std::vector<double>& numbers) {
    double sum = 0;
    for (const double x : numbers) sum += x;
    return sum / static_cast<double>(numbers.size());
}

// The sum of squared deviations from the mean, the mean formed first (two passes).
double squared_deviations(const std::vector<double>& numbers) {
    const double mean = mean_of(numbers);
    double ss = 0;
    for (const double x : numbers) ss += (x - mean) * (x - mean);
    return ss;
}

// ---- variance and standard deviation

enum class Spread : std::uint8_t { Var, VarP, Stdev, StdevP };

[[gnu::noinline]] Value spread_of(const FunctionCall& call, Spread kind) {
    const std::vector<double> numbers = argument_numbers(call);
    const bool sample = kind == Spread::Var || kind == Spread::Stdev;
    if (sample && numbers.size() < 2) fail(kind == Spread::Var ? "VAR requires at least 2 values" : "STDEV requires at least 2 values");
    if (!sample && numbers.empty()) fail(kind == Spread::VarP ? "VARP requires at least 1 value" : "STDEVP requires at least 1 value");
    const double divisor = static_cast<double>(sample ? numbers.size() - 1 : numbers.size());
    const double variance = squared_deviations(numbers) / divisor;
    const bool root = kind == Spread::Stdev || kind == Spread::StdevP;
    return float_result_or_num(root ? std::sqrt(variance) : variance);
}

Value var_function(const FunctionCall& call) { return spread_of(call, Spread::Var); }
Value varp_function(const FunctionCall& call) { return spread_of(call, Spread::VarP); }
Value stdev_function(const FunctionCall& call) { return spread_of(call, Spread::Stdev); }
Value stdevp_function(const FunctionCall& call) { return spread_of(call, Spread::StdevP); }

// ---- correlation and covariance

struct PairedSums {
    std::size_t n;
    double sxy;
    double sxx;
    double syy;
};

[[gnu::noinline]] PairedSums paired_sums(std::string_view name, const FunctionCall& call) {
    const auto [x, y] = paired_numeric_args(name, call);
    const double mx = mean_of(x);
    const double my = mean_of(y);
    PairedSums sums{x.size(), 0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        sums.sxy += (y[i] - my) * (x[i] - mx);
        sums.sxx += (x[i] - mx) * (x[i] - mx);
        sums.syy += (y[i] - my) * (y[i] - my);
    }
    return sums;
}

Value covariance_p_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums("COVARIANCE.P", call);
    return float_result_or_num(sums.sxy / static_cast<double>(sums.n));
}

Value covariance_s_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums("COVARIANCE.S", call);
    if (sums.n == 1) return Value(ErrorKind::DivZero);
    return float_result_or_num(sums.sxy / static_cast<double>(sums.n - 1));
}

Value correl_function(const FunctionCall& call) {
    const PairedSums sums = paired_sums("CORREL", call);
    if (sums.sxx == 0 || sums.syy == 0) return Value(ErrorKind::DivZero);
    return float_result_or_num(sums.sxy / (std::sqrt(sums.syy) * std::sqrt(sums.sxx)));
}

// ---- distributions

bool flag_arg(const FunctionCall& call, std::size_t i) { return formula_value_truthy(scalar_arg(call, i)); }

double normal_density(double z, double standard_deviation) {
    return std::exp(-0.5 * z * z) / (standard_deviation * kSqrt2Pi);
}

Value norm_dist_function(const FunctionCall& call) {
    check_count(call, 4, 4, "NORM.DIST requires 4 arguments");
    const double x = number_arg(call, 0);
    const double mean = number_arg(call, 1);
    const double sd = number_arg(call, 2);
    const bool cumulative = flag_arg(call, 3);
    if (sd <= 0) return num_error();
    if (cumulative) return float_result_or_num(normal_cdf(x, mean, sd));
    return float_result_or_num(normal_density((x - mean) / sd, sd));
}

Value norm_inv_function(const FunctionCall& call) {
    check_count(call, 3, 3, "NORM.INV requires 3 arguments");
    const double p = number_arg(call, 0);
    const double mean = number_arg(call, 1);
    const double sd = number_arg(call, 2);
    if (p >= 1 || p <= 0 || sd <= 0) return num_error();
    return float_result_or_num(mean + sd * normal_inverse(p));
}

Value t_dist_function(const FunctionCall& call) {
    check_count(call, 3, 3, "T.DIST requires 3 arguments");
    const double x = number_arg(call, 0);
    const double df = number_arg(call, 1);
    const bool cumulative = flag_arg(call, 2);
    if (df < 1) return num_error();
    if (cumulative) {
        const double a = incomplete_beta(df / (x * x + df), df / 2, 0.5);
        return float_result_or_num(x >= 0 ? 1 - a / 2 : a / 2);
    }
    const double scale = std::exp(ln_gamma((df + 1) / 2) - ln_gamma(df / 2)) / std::sqrt(kPi * df);
    return float_result_or_num(scale * std::pow(x * x / df + 1, -(df + 1) / 2));
}

// The error-function part of normal_cdf for z = (x - mean) / (sd √2): the distribution function's value.
double cdf_from_scaled(double z) {
    const double t = 1 / (1 + 0.3275911 * std::fabs(z));
    const double poly = ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592);
    double e = 1 - std::exp(-z * z) * t * poly;
    if (z < 0) e = -e;
    return 0.5 * (1 + e);
}

constexpr double kTiny = 1e-300;

// One step of the continued fraction: d and c kept away from zero, h multiplied by their product.
double lentz_step(double k, double& c, double& d, double& h) {
    d = 1 + k * d;
    c = 1 + k / c;
    if (std::fabs(d) < kTiny) d = kTiny;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    return delta;
}

// I_x(a, b) by the continued fraction, for x on the near side of the threshold.
double beta_fraction(double x, double a, double b) {
    const double front = std::exp(ln_gamma(a + b) + (b * std::log(1 - x) + a * std::log(x)) - ln_gamma(a) - ln_gamma(b));
    double c = 1;
    double d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 100; ++m) {
        const double dm = m;
        lentz_step(dm * (b - dm) * x / ((a - 1 + 2 * dm) * (a + 2 * dm)), c, d, h);
        const double delta = lentz_step(-(a + dm) * (a + b + dm) * x / ((a + 1 + 2 * dm) * (a + 2 * dm)), c, d, h);
        if (std::fabs(delta - 1) < 3e-10) break;
    }
    return front * h / a;
}

constexpr FunctionEntry kDistributionFunctions[] = {
    {"CORREL", correl_function},
    {"COVAR", covariance_s_function},
    {"COVARIANCE.P", covariance_p_function},
    {"COVARIANCE.S", covariance_s_function},
    {"NORM.DIST", norm_dist_function},
    {"NORM.INV", norm_inv_function},
    {"NORMDIST", norm_dist_function},
    {"NORMINV", norm_inv_function},
    {"STDEV", stdev_function},
    {"STDEV.P", stdevp_function},
    {"STDEV.S", stdev_function},
    {"STDEVP", stdevp_function},
    {"T.DIST", t_dist_function},
    {"VAR", var_function},
    {"VAR.P", varp_function},
    {"VAR.S", var_function},
    {"VARP", varp_function},
};

}  // namespace

std::span<const FunctionEntry> distribution_functions() { return kDistributionFunctions; }

double normal_cdf(double x, double mean, double standard_deviation) {
    return cdf_from_scaled((x - mean) / (standard_deviation * kSqrt2));
}

double normal_inverse(double p) {
    if (!(p > 0 && p < 1)) return std::nan("");
    const double q = p < 0.5 ? p : 1 - p;
    const double t = std::sqrt(-2 * std::log(q));
    double r = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    if (p < 0.5) r = -r;
    for (int step = 0; step < 3; ++step) r -= (cdf_from_scaled(r / kSqrt2) - p) / normal_density(r, 1);
    return r;
}

double ln_gamma(double x) {
    if (x < 0.5) return kLnPi - std::log(std::sin(kPi * x)) - ln_gamma(1 - x);
    double s = 0;
    while (x < 7) {
        s -= std::log(x);
        x += 1;
    }
    double result = (x - 0.5) * std::log(x) + s - x + kLnSqrt2Pi;
    result += 1 / (12 * x);
    result -= 1 / (360 * x * x * x);
    result += 1 / (1260 * x * x * x * x * x);
    return result;
}

double incomplete_beta(double x, double a, double b) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Rounding can leave 1 - x on the far side of the flipped threshold too; one flip is enough.
    if (x > (a + 1) / (a + b + 2)) return 1 - beta_fraction(1 - x, b, a);
    return beta_fraction(x, a, b);
}

}  // namespace vantrel
