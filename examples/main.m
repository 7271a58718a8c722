% Fits a sparse linear regression model with corvash: EP sweeps over all
% coefficients under a Laplace prior, until the largest relative change of
% a marginal mean or standard deviation falls below a tolerance.
%
% Run after building (scripts/main.sh builds and runs it), from any
% directory:
%   octave-cli --no-history -q examples/main.m

1;

function [m, sd] = posterior_marginals(X, u, sigsq, sitepi, siteb, L, gamma)
  % Marginal means and standard deviations from the representation that
  % corvash keeps in L and gamma.
  [M, N] = size(X);
  c = X' * u + siteb;
  L = tril(L);  % only the lower triangle is the factor
  if rows(L) == N
    % L*L' = X'*X + diag(sitepi), gamma = L \ c
    m = L' \ gamma;
    Li = L \ eye(N);
    w = sum(Li .^ 2, 1)';
  else
    % L*L' = I + X*diag(1./sitepi)*X', the same posterior by Woodbury
    V = L \ X;
    m = (c - V' * gamma) ./ sitepi;
    w = (1 - sum(V .^ 2, 1)' ./ sitepi) ./ sitepi;
  end
  sd = sqrt(sigsq * w);
end

here = fileparts(mfilename('fullpath'));
addpath(fullfile(here, '..', 'build'));
if exist('corvash') ~= 3
  error('corvash.mex not found: build it first (scripts/main.sh)');
end

rand('seed', 1); randn('seed', 1);
M = 80;           % observations
N = 120;          % coefficients: M < N, so L has order M (degenerate form)
nnzTrue = 8;
sigsq = 0.05;
tau = 4;

atrue = zeros(N, 1);
support = randperm(N)(1:nnzTrue);
atrue(support) = sign(randn(nnzTrue, 1)) .* (1 + 2 * rand(nnzTrue, 1));
X = randn(M, N) / sqrt(M);
u = X * atrue + sqrt(sigsq) * randn(M, 1);

% All state belongs to the caller; corvash updates these arrays in place.
% They must be full arrays of their own: not eye(n) or ranges, which Octave
% passes as copies, and not copies of each other by assignment (b = a
% shares a's memory until one of them changes; corvash refuses that).
sitepi = ones(N, 1);
siteb = zeros(N, 1);
L = zeros(M, M);
gamma = zeros(M, 1);
wk1 = zeros(N, 1); wk2 = zeros(N, 1); wk3 = zeros(N, 1);
pithres = 1e-10;
tol = 1e-4;
maxSweeps = 50;

printf('corvash: EP for sparse linear regression, M = %d, N = %d\n', M, N);
printf('%6s %14s %10s\n', 'sweep', 'max change', 'updated');
reinit = 1;
for sweep = 1:maxSweeps
  order = randperm(N);
  [delta, nupd] = corvash(X, u, sigsq, tau, sitepi, siteb, order, L, ...
                          gamma, pithres, reinit, wk1, wk2, wk3);
  reinit = 0;       % later sweeps adopt the caller's L and gamma
  printf('%6d %14.6e %10d\n', sweep, delta, nupd);
  if delta < tol
    break;
  end
end

[m, sd] = posterior_marginals(X, u, sigsq, sitepi, siteb, L, gamma);
printf('\nCoefficients with |mean| > 0.2 or nonzero truth:\n');
printf('%6s %10s %10s %10s\n', 'index', 'truth', 'mean', 'std.dev.');
show = find(abs(m) > 0.2 | atrue ~= 0)';
for i = show
  printf('%6d %10.4f %10.4f %10.4f\n', i, atrue(i), m(i), sd(i));
end
printf('\nRMS error of the posterior mean: %.4f (least squares: %.4f)\n', ...
       sqrt(mean((m - atrue) .^ 2)), sqrt(mean((pinv(X) * u - atrue) .^ 2)));

if ~isempty(file_in_path(getenv('PATH'), 'gnuplot'))
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  h = figure('visible', 'off');
  errorbar(1:N, m, 2 * sd, 'b.');
  hold on;
  plot(1:N, atrue, 'ro');
  legend('posterior mean +- 2 sd', 'truth');
  xlabel('coefficient'); title('corvash: EP posterior under a Laplace prior');
  out = fullfile(here, '..', 'build', 'corvash_fit.png');
  print(h, '-dpng', out);
  printf('Plot saved to %s\n', out);
end
