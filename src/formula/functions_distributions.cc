// The probability distributions and their inverses (normal, lognormal, t, chi-square, F, gamma, beta,
// binomial, Poisson), computed by Boost.Math to full double precision. Boost's policies here never throw
// and never touch errno: a domain or overflow problem comes back as NaN or an infinity, which the call
// boundary turns into #NUM!. Only this file includes Boost, so the rest of the build never parses it.
#include "formula/functions_distributions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstddef>
#include <exception>
#include <string_view>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>

#include "formula/arg_numbers.h"
#include "formula/args.h"
#include "types/failure.h"

namespace vantrel {
namespace {

namespace bp = boost::math::policies;

// Every error Boost can report is returned as its quiet value (NaN, an infinity, the best estimate).
using Quiet = bp::policy<bp::domain_error<bp::ignore_error>, bp::pole_error<bp::ignore_error>,
                         bp::overflow_error<bp::ignore_error>, bp::underflow_error<bp::ignore_error>,
                         bp::denorm_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
                         bp::rounding_error<bp::ignore_error>, bp::indeterminate_result_error<bp::ignore_error>>;

using Normal = boost::math::normal_distribution<double, Quiet>;
using Lognormal = boost::math::lognormal_distribution<double, Quiet>;
using StudentsT = boost::math::students_t_distribution<double, Quiet>;
using ChiSquared = boost::math::chi_squared_distribution<double, Quiet>;
using FisherF = boost::math::fisher_f_distribution<double, Quiet>;
using Gamma = boost::math::gamma_distribution<double, Quiet>;
using Beta = boost::math::beta_distribution<double, Quiet>;
using Binomial = boost::math::binomial_distribution<double, Quiet>;
using Poisson = boost::math::poisson_distribution<double, Quiet>;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// Excel's bound on degrees of freedom.
constexpr double kMaxFreedom = 1e10;

// A Boost evaluation whose failure, should any escape the policies, is NaN (so #NUM!) rather than an
// exception leaving the engine.
template <typename F>
double guarded(F&& compute) {
    try {
        return compute();
    } catch (const std::exception&) {
        return kNan;
    }
}

// The arguments of one call, read left to right after the count check (its message names the function
// as called): numbers, and at `flag` (if any)
// the cumulative condition. An error value among them is the answer; a text that is no number #VALUE!.
struct Args {
    double x[6] = {};
    std::size_t count = 0;
    bool cumulative = true;
};

[[gnu::noinline]] Args read_args(const FunctionCall& call, std::size_t low, std::size_t high, std::size_t flag = 99) {
    const std::string_view name = call.name;
    if (call.args.size() < low || call.args.size() > high) {
        if (low == high) fail("{} requires {} argument{}", name, low, low == 1 ? "" : "s");
        fail("{} requires {} to {} arguments", name, low, high);
    }
    Args args;
    args.count = call.args.size();
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (i == flag) {
            args.cumulative = flag_or_answer(call, i);
        } else {
            args.x[i] = number_or_answer(call, i);
        }
    }
    return args;
}

Value num_error() { return Value(ErrorKind::Num); }

// A probability p with 0 < p < 1 (open), or 0 <= p <= 1 (closed).
bool open_unit(double p) { return p > 0 && p < 1; }
bool closed_unit(double p) { return p >= 0 && p <= 1; }

// Degrees of freedom as Excel takes them: truncated, from 1 to 10^10; NaN where outside.
double freedom(double df) {
    const double whole = std::trunc(df);
    return whole >= 1 && whole <= kMaxFreedom ? whole : kNan;
}

Value result(double x) { return float_result_or_num(x); }

// ---- normal and lognormal

Value normal_dist(double x, double mean, double sd, bool cumulative) {
    if (!(sd > 0)) return num_error();
    return result(guarded([&] {
        const Normal dist(mean, sd);
        return cumulative ? cdf(dist, x) : pdf(dist, x);
    }));
}

Value normal_inv(double p, double mean, double sd) {
    if (!open_unit(p) || !(sd > 0)) return num_error();
    return result(guarded([&] { return quantile(Normal(mean, sd), p); }));
}

Value norm_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 4, 3);
    return normal_dist(a.x[0], a.x[1], a.x[2], a.cumulative);
}

Value norm_s_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2, 1);
    return normal_dist(a.x[0], 0, 1, a.cumulative);
}

Value normsdist_function(const FunctionCall& call) {
    const Args a = read_args(call, 1, 1);
    return normal_dist(a.x[0], 0, 1, true);
}

Value norm_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    return normal_inv(a.x[0], a.x[1], a.x[2]);
}

Value norm_s_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 1, 1);
    return normal_inv(a.x[0], 0, 1);
}

Value lognormal_dist(double x, double mean, double sd, bool cumulative) {
    if (!(x > 0) || !(sd > 0)) return num_error();
    return result(guarded([&] {
        const Lognormal dist(mean, sd);
        return cumulative ? cdf(dist, x) : pdf(dist, x);
    }));
}

Value lognorm_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 4, 3);
    return lognormal_dist(a.x[0], a.x[1], a.x[2], a.cumulative);
}

Value lognormdist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    return lognormal_dist(a.x[0], a.x[1], a.x[2], true);
}

Value lognorm_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    if (!open_unit(a.x[0]) || !(a.x[2] > 0)) return num_error();
    return result(guarded([&] { return quantile(Lognormal(a.x[1], a.x[2]), a.x[0]); }));
}

// ---- Student's t

enum class Tail : std::uint8_t { Left, Right, Both };

// The left tail, the right tail or both tails beyond |x|; the two-tailed forms take x >= 0 only.
Value t_tail(double x, double df_arg, Tail tail) {
    const double df = freedom(df_arg);
    if (std::isnan(df) || (tail == Tail::Both && x < 0)) return num_error();
    return result(guarded([&] {
        const StudentsT dist(df);
        switch (tail) {
            case Tail::Left: return cdf(dist, x);
            case Tail::Right: return cdf(complement(dist, x));
            case Tail::Both: break;
        }
        return 2 * cdf(complement(dist, x));
    }));
}

Value t_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3, 2);
    if (a.cumulative) return t_tail(a.x[0], a.x[1], Tail::Left);
    const double df = freedom(a.x[1]);
    if (std::isnan(df)) return num_error();
    return result(guarded([&] { return pdf(StudentsT(df), a.x[0]); }));
}

Value t_dist_rt_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    return t_tail(a.x[0], a.x[1], Tail::Right);
}

Value t_dist_2t_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    return t_tail(a.x[0], a.x[1], Tail::Both);
}

// TDIST(x, df, tails): tails (truncated) 1 or 2.
Value tdist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    const double tails = std::trunc(a.x[2]);
    if (a.x[0] < 0 || !(tails == 1 || tails == 2)) return num_error();
    return t_tail(a.x[0], a.x[1], tails == 1 ? Tail::Right : Tail::Both);
}

Value t_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    const double df = freedom(a.x[1]);
    if (!(a.x[0] > 0 && a.x[0] <= 1) || std::isnan(df)) return num_error();
    return result(guarded([&] { return quantile(StudentsT(df), a.x[0]); }));
}

// The x whose two tails together hold p.
Value t_inv_2t_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    const double df = freedom(a.x[1]);
    if (!(a.x[0] > 0 && a.x[0] <= 1) || std::isnan(df)) return num_error();
    return result(guarded([&] { return quantile(complement(StudentsT(df), a.x[0] / 2)); }));
}

// ---- chi-square and F

Value chisq_dist(double x, double df_arg, bool cumulative, bool right_tail) {
    const double df = freedom(df_arg);
    if (!(x >= 0) || std::isnan(df)) return num_error();
    return result(guarded([&] {
        const ChiSquared dist(df);
        if (right_tail) return cdf(complement(dist, x));
        return cumulative ? cdf(dist, x) : pdf(dist, x);
    }));
}

Value chisq_inv(double p, double df_arg, bool right_tail) {
    const double df = freedom(df_arg);
    if (!closed_unit(p) || std::isnan(df)) return num_error();
    return result(guarded([&] {
        const ChiSquared dist(df);
        return right_tail ? quantile(complement(dist, p)) : quantile(dist, p);
    }));
}

Value chisq_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3, 2);
    return chisq_dist(a.x[0], a.x[1], a.cumulative, false);
}

Value chisq_dist_rt_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    return chisq_dist(a.x[0], a.x[1], true, true);
}

Value chisq_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    return chisq_inv(a.x[0], a.x[1], false);
}

Value chisq_inv_rt_function(const FunctionCall& call) {
    const Args a = read_args(call, 2, 2);
    return chisq_inv(a.x[0], a.x[1], true);
}

Value f_dist(double x, double d1_arg, double d2_arg, bool cumulative, bool right_tail) {
    const double d1 = freedom(d1_arg);
    const double d2 = freedom(d2_arg);
    if (!(x >= 0) || std::isnan(d1) || std::isnan(d2)) return num_error();
    return result(guarded([&] {
        const FisherF dist(d1, d2);
        if (right_tail) return cdf(complement(dist, x));
        return cumulative ? cdf(dist, x) : pdf(dist, x);
    }));
}

// Boost's right-tail F quantile sets a variable through a pointer, which g++'s optimiser takes for a read
// before any write; the warning is about Boost's header, not this code.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Value f_inv(double p, double d1_arg, double d2_arg, bool right_tail) {
    const double d1 = freedom(d1_arg);
    const double d2 = freedom(d2_arg);
    if (!closed_unit(p) || std::isnan(d1) || std::isnan(d2)) return num_error();
    return result(guarded([&] {
        const FisherF dist(d1, d2);
        return right_tail ? quantile(complement(dist, p)) : quantile(dist, p);
    }));
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Value f_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 4, 3);
    return f_dist(a.x[0], a.x[1], a.x[2], a.cumulative, false);
}

Value f_dist_rt_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    return f_dist(a.x[0], a.x[1], a.x[2], true, true);
}

Value f_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    return f_inv(a.x[0], a.x[1], a.x[2], false);
}

Value f_inv_rt_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    return f_inv(a.x[0], a.x[1], a.x[2], true);
}

// ---- gamma and beta

// GAMMA.DIST(x, alpha, beta, cumulative): shape alpha, scale beta.
Value gamma_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 4, 3);
    if (!(a.x[0] >= 0) || !(a.x[1] > 0) || !(a.x[2] > 0)) return num_error();
    // The density at 0, which Boost gives as 0 whatever the shape: infinite below shape 1, 1 / scale at 1.
    if (!a.cumulative && a.x[0] == 0 && a.x[1] <= 1) return a.x[1] < 1 ? num_error() : result(1 / a.x[2]);
    return result(guarded([&] {
        const Gamma dist(a.x[1], a.x[2]);
        return a.cumulative ? cdf(dist, a.x[0]) : pdf(dist, a.x[0]);
    }));
}

Value gamma_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    if (!closed_unit(a.x[0]) || !(a.x[1] > 0) || !(a.x[2] > 0)) return num_error();
    return result(guarded([&] { return quantile(Gamma(a.x[1], a.x[2]), a.x[0]); }));
}

// The bounds A and B of the beta functions (0 and 1 when not given), and x's place between them.
struct BetaBounds {
    double low = 0;
    double high = 1;
};

BetaBounds beta_bounds(const Args& a, std::size_t first) {
    BetaBounds bounds;
    if (a.count > first) bounds.low = a.x[first];
    if (a.count > first + 1) bounds.high = a.x[first + 1];
    return bounds;
}

Value beta_dist(double x, double alpha, double beta, bool cumulative, BetaBounds bounds) {
    if (!(alpha > 0) || !(beta > 0) || !(bounds.low < bounds.high) || !(x >= bounds.low && x <= bounds.high)) {
        return num_error();
    }
    const double width = bounds.high - bounds.low;
    const double z = (x - bounds.low) / width;
    return result(guarded([&] {
        const Beta dist(alpha, beta);
        return cumulative ? cdf(dist, z) : pdf(dist, z) / width;
    }));
}

Value beta_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 6, 3);
    return beta_dist(a.x[0], a.x[1], a.x[2], a.cumulative, beta_bounds(a, 4));
}

Value betadist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 5);
    return beta_dist(a.x[0], a.x[1], a.x[2], true, beta_bounds(a, 3));
}

Value beta_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 5);
    const BetaBounds bounds = beta_bounds(a, 3);
    if (!(a.x[0] > 0 && a.x[0] <= 1) || !(a.x[1] > 0) || !(a.x[2] > 0) || !(bounds.low < bounds.high)) {
        return num_error();
    }
    return result(guarded([&] {
        return bounds.low + (bounds.high - bounds.low) * quantile(Beta(a.x[1], a.x[2]), a.x[0]);
    }));
}

// ---- binomial and Poisson

// BINOM.DIST(successes, trials, p, cumulative): counts truncated.
Value binom_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 4, 4, 3);
    const double k = std::trunc(a.x[0]);
    const double n = std::trunc(a.x[1]);
    if (!(k >= 0 && k <= n) || !closed_unit(a.x[2])) return num_error();
    return result(guarded([&] {
        const Binomial dist(n, a.x[2]);
        return a.cumulative ? cdf(dist, k) : pdf(dist, k);
    }));
}

// BINOM.INV(trials, p, alpha): the least k whose distribution function reaches alpha, found by halving
// [0, trials] (at most 54 evaluations). Trials past 2^53 are no whole numbers a Double can step through.
Value binom_inv_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3);
    const double n = std::trunc(a.x[0]);
    const double p = a.x[1];
    const double alpha = a.x[2];
    if (!(n >= 0 && n <= 0x1p53) || !closed_unit(p) || !closed_unit(alpha)) return num_error();
    return result(guarded([&] {
        const Binomial dist(n, p);
        double low = 0;
        double high = n;  // cdf(n) is 1, which reaches any alpha
        while (low < high) {
            // Halving the difference keeps every step a whole number below 2^53, so the interval shrinks.
            const double mid = low + std::floor((high - low) / 2);
            const double reached = cdf(dist, mid);
            if (std::isnan(reached)) return kNan;
            if (reached >= alpha) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        return low;
    }));
}

// POISSON.DIST(x, mean, cumulative): x truncated; a mean of 0 puts everything at 0.
Value poisson_dist_function(const FunctionCall& call) {
    const Args a = read_args(call, 3, 3, 2);
    const double x = std::trunc(a.x[0]);
    const double mean = a.x[1];
    if (!(x >= 0) || !(mean >= 0)) return num_error();
    if (mean == 0) return Value(a.cumulative || x == 0 ? 1.0 : 0.0);
    return result(guarded([&] {
        const Poisson dist(mean);
        return a.cumulative ? cdf(dist, x) : pdf(dist, x);
    }));
}

constexpr FunctionEntry kDistributionFunctions[] = {
    {"BETA.DIST", beta_dist_function},
    {"BETA.INV", beta_inv_function},
    {"BETADIST", betadist_function},
    {"BETAINV", beta_inv_function},
    {"BINOM.DIST", binom_dist_function},
    {"BINOM.INV", binom_inv_function},
    {"BINOMDIST", binom_dist_function},
    {"CHIDIST", chisq_dist_rt_function},
    {"CHIINV", chisq_inv_rt_function},
    {"CHISQ.DIST", chisq_dist_function},
    {"CHISQ.DIST.RT", chisq_dist_rt_function},
    {"CHISQ.INV", chisq_inv_function},
    {"CHISQ.INV.RT", chisq_inv_rt_function},
    {"CRITBINOM", binom_inv_function},
    {"F.DIST", f_dist_function},
    {"F.DIST.RT", f_dist_rt_function},
    {"F.INV", f_inv_function},
    {"F.INV.RT", f_inv_rt_function},
    {"FDIST", f_dist_rt_function},
    {"FINV", f_inv_rt_function},
    {"GAMMA.DIST", gamma_dist_function},
    {"GAMMA.INV", gamma_inv_function},
    {"GAMMADIST", gamma_dist_function},
    {"GAMMAINV", gamma_inv_function},
    {"LOGINV", lognorm_inv_function},
    {"LOGNORM.DIST", lognorm_dist_function},
    {"LOGNORM.INV", lognorm_inv_function},
    {"LOGNORMDIST", lognormdist_function},
    {"NORM.DIST", norm_dist_function},
    {"NORM.INV", norm_inv_function},
    {"NORM.S.DIST", norm_s_dist_function},
    {"NORM.S.INV", norm_s_inv_function},
    {"NORMDIST", norm_dist_function},
    {"NORMINV", norm_inv_function},
    {"NORMSDIST", normsdist_function},
    {"NORMSINV", norm_s_inv_function},
    {"POISSON", poisson_dist_function},
    {"POISSON.DIST", poisson_dist_function},
    {"T.DIST", t_dist_function},
    {"T.DIST.2T", t_dist_2t_function},
    {"T.DIST.RT", t_dist_rt_function},
    {"T.INV", t_inv_function},
    {"T.INV.2T", t_inv_2t_function},
    {"TDIST", tdist_function},
    {"TINV", t_inv_2t_function},
};

}  // namespace

std::span<const FunctionEntry> distribution_functions() { return kDistributionFunctions; }

}  // namespace vantrel
