// Dispersion, association and distributions (VAR ... STDEVP, CORREL, the covariances, NORM.DIST,
// NORM.INV, T.DIST) and the numerical routines behind them. Pure functions; no state survives a call.
#pragma once

#include <span>

#include "formula/dispatch.h"

namespace vantrel {

std::span<const FunctionEntry> distribution_functions();

// The normal distribution function at x, by the error-function approximation 7.1.26 of Abramowitz and
// Stegun (absolute error below 1.5e-7).
double normal_cdf(double x, double mean, double standard_deviation);
// The standard normal quantile of p: the rational start 26.2.23 of Abramowitz and Stegun and exactly
// three Newton steps on normal_cdf; NaN unless 0 < p < 1.
double normal_inverse(double p);
// The natural logarithm of the Gamma function: reflection below 0.5, else Stirling's series from 7 up.
double ln_gamma(double x);
// The regularized incomplete beta function I_x(a, b) by a continued fraction (modified Lentz, at most
// 100 rounds, tolerance 3e-10).
double incomplete_beta(double x, double a, double b);

}  // namespace vantrel
