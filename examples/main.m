% Fits a sparse linear regression model with corvash: EP sweeps over all
% coefficients under a Laplace prior, until the largest relative change of
% a marginal mean or standard deviation falls below a tolerance.
%
% Prints one line per sweep, the coefficients worth looking at and the RMS
% errors, and draws the fit and the convergence into corvash_fit.png in the
% build directory. Ends with an error (non-zero exit status) when the fit
% does not converge within its sweep limit or gives a non-finite number.
% A picture that cannot be made for want of a package is reported in one
% line; the fit stands and the exit status stays 0.
%
% The build directory is CORVASH_BUILD_DIR, else build/ at the top of the
% tree. Run after building (scripts/main.sh builds and runs it), from the
% top of the tree:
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

% '' when the picture can be drawn; else one line naming the missing piece
% and the package that brings it.
function why = picture_missing()
  why = '';
  howto = @(piece, pkg) sprintf(['%s; install the package %s ' ...
                                 '(scripts/setup.sh does, as root)'], piece, pkg);
  if isempty(file_in_path(getenv('PATH'), gnuplot_binary()))
    why = howto('gnuplot is not installed', 'gnuplot-nox');
    return;
  end
  warning('off', 'Octave:gnuplot-graphics');
  graphics_toolkit('gnuplot');
  % Octave renders axis text with FreeType; without its font it refuses to
  % create axes at all. Creating one tells, without a page of warnings.
  state = warning('off', 'all');
  h = figure('visible', 'off');
  try
    axes('parent', h);
  catch err
    if isempty(regexp(err.message, 'ft_text_renderer|font', 'once'))
      warning(state);
      rethrow(err);
    end
    why = howto('Octave has no font to draw text with (FreeSans)', ...
                'fonts-freefont-otf');
  end
  close(h);
  warning(state);
  if isempty(why) && isempty(file_in_path(getenv('PATH'), 'gs'))
    why = howto('Ghostscript (gs) is not installed', 'ghostscript');
  end
end

function draw_fit(out, atrue, m, sd, deltas, tol)
  N = numel(m);
  h = figure('visible', 'off');
  subplot(2, 1, 1);
  errorbar(1:N, m, 2 * sd, 'b.');
  hold on;
  nz = find(atrue ~= 0);
  plot(nz, atrue(nz), 'ro');
  lo = min([m - 2 * sd; atrue]);
  hi = max([m + 2 * sd; atrue]);
  axis([1 N, lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo)]);
  legend('posterior mean +- 2 sd', 'nonzero truth');
  xlabel('coefficient');
  title('corvash: EP posterior under a Laplace prior');
  subplot(2, 1, 2);
  semilogy(1:numel(deltas), deltas, 'b-o');
  hold on;
  semilogy([1 max(numel(deltas), 2)], [tol tol], 'k--');
  xlim([1 max(numel(deltas), 2)]);
  legend('largest change', 'tolerance');
  xlabel('sweep');
  ylabel('largest relative change');
  print(h, '-dpng', out);
  close(h);
end

builddir = getenv('CORVASH_BUILD_DIR');
if isempty(builddir)
  builddir = fullfile(fileparts(fileparts(mfilename('fullpath'))), 'build');
end
addpath(builddir);
if exist('corvash') ~= 3
  error('corvash.mex not found in %s: build it first (scripts/main.sh)', ...
        builddir);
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
printf('Sweeps until the largest change is below %.1e, at most %d\n', ...
       tol, maxSweeps);
printf('%6s %14s %10s\n', 'sweep', 'max change', 'updated');
reinit = 1;
deltas = [];
for sweep = 1:maxSweeps
  order = randperm(N);
  [delta, nupd] = corvash(X, u, sigsq, tau, sitepi, siteb, order, L, ...
                          gamma, pithres, reinit, wk1, wk2, wk3);
  reinit = 0;       % later sweeps adopt the caller's L and gamma
  deltas(end+1) = delta;
  printf('%6d %14.6e %10d\n', sweep, delta, nupd);
  if delta < tol
    break;
  end
end
if ~(deltas(end) < tol)
  error('no convergence within %d sweeps: the largest change is %g', ...
        maxSweeps, deltas(end));
end
printf('Converged after %d sweeps\n', numel(deltas));

[m, sd] = posterior_marginals(X, u, sigsq, sitepi, siteb, L, gamma);
if ~all(isfinite([m; sd]))
  error('the posterior marginals are not finite');
end
printf('\nCoefficients with |mean| > 0.2 or nonzero truth:\n');
printf('%6s %10s %10s %10s\n', 'index', 'truth', 'mean', 'std.dev.');
show = find(abs(m) > 0.2 | atrue ~= 0)';
for i = show
  printf('%6d %10.4f %10.4f %10.4f\n', i, atrue(i), m(i), sd(i));
end
printf('\nRMS error of the posterior mean: %.4f (least squares: %.4f)\n', ...
       sqrt(mean((m - atrue) .^ 2)), sqrt(mean((pinv(X) * u - atrue) .^ 2)));

why = picture_missing();
if isempty(why)
  out = fullfile(canonicalize_file_name(builddir), 'corvash_fit.png');
  draw_fit(out, atrue, m, sd, deltas, tol);
  printf('Picture saved to %s\n', out);
else
  printf('No picture: %s\n', why);
end
