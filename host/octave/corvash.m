% CORVASH  One sweep of EP site updates for the sparse linear model with a
% Laplace prior.
%
%   [DELTA, NUPD] = corvash(X, U, SIGSQ, TAU, SITEPI, SITEB, UPDIND, L, ...
%                           GAMMA, PITHRES, REINIT, WKVEC1, WKVEC2, WKVEC3)
%   [DELTA, NUPD] = corvash(..., METH, REFRESH, FRAC)
%
% The model is u ~ N(X*a, SIGSQ*I) with independent Laplace potentials
% (TAU/(2*sigma))*exp(-TAU*|a_i|/sigma) on the N coefficients a. The
% Gaussian approximation of the posterior is N(A\c, SIGSQ*inv(A)) with
% A = X'*X + diag(SITEPI) and c = X'*U + SITEB; it is represented by the
% lower Cholesky factor L and the vector GAMMA, either
%   non-degenerate (L of order N):  L*L' = A,  GAMMA = L\c, or
%   degenerate (L of order M < N):  L*L' = I + X*diag(1./SITEPI)*X',
%                                   GAMMA = L\(X*(c./SITEPI)).
%
% Arguments (full real double arrays; vectors may be rows or columns;
% sparse, complex, N-d, logical, single and integer arrays are refused):
%   X        M x N design matrix, M, N >= 1 (read only)
%   U        observations, length M (read only)
%   SIGSQ    noise variance, > 0
%   TAU      Laplace rate, > 0
%   SITEPI   site precisions, length N (updated in place)
%   SITEB    linear site parameters, length N (updated in place)
%   UPDIND   sites to update, 1-based, in this order, repeats allowed
%            (may be empty)
%   L        N x N, or M x M when M < N (degenerate form); updated in place
%   GAMMA    length of the order of L (updated in place)
%   PITHRES  threshold, > 0: a change of a site precision (non-degenerate
%            form) or of its inverse (degenerate form) below it is ignored
%   REINIT   1: rebuild L and GAMMA from SITEPI, SITEB first;
%            0: use L and GAMMA as given (a double 0 or 1, as REFRESH)
%   WKVEC1-3 work vectors of length N (overwritten)
%   METH     0 (default): EP, or fractional EP with FRAC < 1;
%            2, 3: closed-form updates of the site precision, which keep
%            SITEB (a listed site with SITEB ~= 0 fails)
%   REFRESH  1 (default): rebuild L and GAMMA after the sweep
%   FRAC     fraction of fractional EP, 0 < FRAC <= 1 (default 1); below 1
%            only with METH 0
%
% Outputs:
%   DELTA    largest relative change of a marginal mean or standard
%            deviation over the sweep; at least 1 if a site update failed
%   NUPD     number of site updates that changed a site (a site listed
%            twice counts twice)
%
% The caller owns all state: corvash keeps nothing between calls. It writes
% into SITEPI, SITEB, L, GAMMA and WKVEC1-3 in place, so in Octave these
% must be arrays of their own: make eye(n) and ranges full first
% (full(eye(n)), zeros(n), full(1:n)), since Octave passes those as copies.
% An assignment B = A shares A's memory until one of them is changed, and
% corvash's writes reach every variable that shares it: keep a copy of the
% old values with B = A + 0. The arrays that corvash writes must not share
% memory with each other nor with X, U or UPDIND; such a call is refused
% (for example "WKVEC1 and WKVEC2 must not share memory").
%
% Errors: argument errors are reported with their own text (for example
% "Expect vector of size 4 for U", "L wrong size", "METH must be in 0,2,3");
% a numerical failure outside the sweep (for example a failed rebuild of L)
% as "Caught QUARN exception:" followed by its description, without
% outputs; the arrays keep what the call had changed (a failed rebuild
% changes nothing; a failed final rebuild keeps the sweep's updates). Input
% that is not finite (NaN, Inf in X, U, SITEPI, SITEB, or in an adopted L
% or GAMMA) and a rebuild that would overflow are refused this way. A failed
% site update does not end the call: the site stays as it was and DELTA
% becomes at least 1; a site update whose result would not be finite
% fails. A call that succeeds leaves only finite values in what it wrote. A site whose cavity variance is not positive is reported as
% "i=<0-based index>: Cavity variance not positive!" and left unchanged.
%
% Accuracy: the tilted moments of every site are accurate to about 1e-9
% relative however wide or far out its cavity is (a site whose moments are
% not finite even so fails). Two limits remain:
%   - Where N >= M, and always in the degenerate form, a site precision
%     below 1e-8 is raised to 1e-8. Where EP wants a flat site this biases
%     the mean by about 1e-8/(x'*x) relative, x the coefficient's column:
%     X = 1e-3, U = 1, SIGSQ = 1e-4, TAU = 0.01 gives the mean 891, not 900.
%   - In the degenerate form the marginals carry a rounding of a few 1e-8,
%     so DELTA cannot be driven much below that there.
%
% See examples/main.m for a complete fit.
