% Benchmark of one EP sweep over all sites: corvash against a plain Octave
% implementation of the same sweep, which carries the Cholesky factor with
% cholupdate. Run by hand from the repository root after building:
%
%   OPENBLAS_NUM_THREADS=1 octave-cli --no-history -q --norc \
%     bench/octave/sweep_bench.m [BUILD_DIR]
%
% Both sweeps start from the same state (the representation rebuilt from
% site parameters after two sweeps), update the sites in the same random
% order, and must end with the same site parameters; the script fails
% otherwise. Reported: seconds per sweep (the fastest of a few), ms per
% site and the ratio, for corvash called with (REINIT, REFRESH) = (0, 0),
% (1, 0) and the default (1, 1).

1; % a script file, not a function file

% log Phi(z), Phi the standard normal distribution function.
function y = log_cdf_normal(z)
  if z > -5
    y = log(0.5 * erfc(-z / sqrt(2)));
  else
    y = log(0.5 * erfcx(-z / sqrt(2))) - z ^ 2 / 2;
  end
end

% log(Phi(-x) e^(x^2/2)) = log(erfcx(x/sqrt(2))/2), accurate for x >= 5,
% where Phi(-x) itself underflows or loses its digits.
function y = log_scaled_tail(x)
  y = log(0.5 * erfcx(x / sqrt(2)));
end

% Tilted moments of a Laplace site: alpha = d log Z / d m and
% nu = -d^2 log Z / d m^2 for Z = E[exp(-t |a|)], a ~ N(m, v), evaluated
% accurately: Z = e^(v t^2/2 - |h|) Phi(-argm) + e^(v t^2/2 + |h|) Phi(-argp)
% with h = m t, s = t sqrt(v), argm = s - |h|/s, argp = s + |h|/s; the
% second term enters only through its ratio to the first, and a tail from
% the argument 5 on through the scaled complementary error function, so
% that e^(-x^2/2) is never formed (argp^2 - argm^2 = 4|h|).
function [alpha, nu] = laplace_moments(m, v, t)
  h = m * t; a = v * t ^ 2; s = sqrt(v) * t; ah = abs(h);
  argm = s - ah / s; argp = ah / s + s;
  if argm >= 5
    lm = log_scaled_tail(argm);
    part1 = argm * (-0.5) * argm + lm;
    first = lm - (0.5 * m * m) / v;
  else
    part1 = log_cdf_normal(-argm);
    first = part1 + (0.5 * a - ah);
  end
  if argm >= 5
    ratio = exp(log_scaled_tail(argp) - lm);
  elseif argp >= 5
    ratio = exp(log_scaled_tail(argp) + ((-0.5 * m * m / v + ah) - 0.5 * a) ...
                - part1);
  else
    ratio = exp(log_cdf_normal(-argp) + 2 * ah - part1);
  end
  logz = first + log1p(ratio);
  w = 1 - 2 / (ratio + 1);
  if h < 0
    w = -w;
  end
  alpha = w * t;
  V = exp(-0.5 * m * m / v - logz) * sqrt(2 / pi);
  nu = ((w * w - 1) + V / s) * t * t;
end

% New site parameters from the cavity N(mu, sigsq rho) (EP, fraction 1).
function [pn, bn, m1, w1] = ep_site(mu, rho, sigsq, tau)
  [alpha, nu] = laplace_moments(mu, sigsq * rho, tau / sqrt(sigsq));
  d = 1 - rho * nu * sigsq;
  pn = sigsq * nu / d;
  bn = (alpha + nu * mu) * sigsq / d;
  m1 = mu + rho * alpha * sigsq;
  w1 = d * rho;
end

function r = relchange(now, before)
  r = abs(now - before) / max(abs(now), max(abs(before), 0.001));
end

% One sweep in plain Octave. R is upper with R'R = A = X'X + diag(sitepi)
% (non-degenerate, order N) or R'R = I + X diag(1./sitepi) X' (degenerate,
% order M); the site parameters carry no sigma^2, as corvash's.
function [sitepi, siteb, R, delta, nupd] = plain_sweep(X, u, sigsq, tau, ...
                                                       sitepi, siteb, order, R, pithres)
  [M, N] = size(X);
  degenerate = rows(R) == M && M < N;
  xu = X' * u;
  c = xu + siteb;
  if degenerate
    r = X * (c ./ sitepi);
    floor_pi = 1e-8;
  else
    r = c;
    floor_pi = 1e-8 * (N >= M);
  end
  gamma = R' \ r;
  delta = 0; nupd = 0;
  for i = order
    p = sitepi(i); b = siteb(i);
    if degenerate
      x = X(:, i);
      v = R' \ x;
      J = v' * v; g = v' * gamma;
      m0 = (xu(i) + b - g) / p;
      w0 = (1 - J / p) / p;
      rho = 1 / J - 1 / p;
      mu = (xu(i) - g) / J + b / p;
    else
      e = zeros(N, 1); e(i) = 1;
      v = R' \ e;
      w0 = v' * v; m0 = v' * gamma;
      k = 1 - p * w0;
      rho = w0 / k;
      mu = (m0 - w0 * b) / k;
    end
    if rho <= 0
      continue;
    end
    [pn, bn, m1, w1] = ep_site(mu, rho, sigsq, tau);
    if pn < floor_pi
      pn = floor_pi;
      e1 = (pn - p) * w0 + 1;
      m1 = ((bn - b) * w0 + m0) / e1;
      w1 = w0 / e1;
    end
    if degenerate
      T = 1 / pn - 1 / p;
      y = x;
    else
      T = pn - p;
      y = e;
    end
    if abs(T) < pithres
      continue;
    end
    if T > 0
      R = cholupdate(R, sqrt(T) * y, '+');
    else
      [R, info] = cholupdate(R, sqrt(-T) * y, '-');
      if info ~= 0
        delta = max(delta, 1);
        continue;
      end
    end
    if degenerate
      r = r + x * ((xu(i) + bn) / pn - (xu(i) + b) / p);
    else
      r(i) = xu(i) + bn;
    end
    gamma = R' \ r;
    sitepi(i) = pn; siteb(i) = bn;
    nupd = nupd + 1;
    delta = max(delta, max(relchange(m1, m0), ...
                           relchange(sqrt(sigsq * w1), sqrt(sigsq * w0))));
  end
end

% Seconds of the fastest of reps sweeps by corvash and by the plain
% implementation, each from the same start, and how well their site
% parameters agree.
function [t_corvash, t_plain, agree] = bench_case(M, N, degenerate, reps_plain)
  randn('seed', 17); rand('seed', 17);
  sigsq = 0.1; tau = 2;
  atrue = zeros(N, 1);
  atrue(randperm(N)(1:round(N / 20))) = 3 * randn(round(N / 20), 1);
  X = randn(M, N) / sqrt(M);
  u = X * atrue + sqrt(sigsq) * randn(M, 1);
  d = N;
  if degenerate
    d = M;
  end
  sitepi = ones(N, 1); siteb = zeros(N, 1);
  L = zeros(d); gamma = zeros(d, 1);
  wk1 = zeros(N, 1); wk2 = zeros(N, 1); wk3 = zeros(N, 1);
  % The start: two sweeps, then the representation rebuilt.
  corvash(X, u, sigsq, tau, sitepi, siteb, randperm(N), L, gamma, 1e-10, 1, ...
          wk1, wk2, wk3);
  corvash(X, u, sigsq, tau, sitepi, siteb, randperm(N), L, gamma, 1e-10, 0, ...
          wk1, wk2, wk3);
  order = randperm(N);

  % Three ways of calling: (REINIT, REFRESH) = (0, 0), (1, 0) and (1, 1),
  % the last the default.
  modes = [0 0; 1 0; 1 1];
  t_corvash = Inf(1, rows(modes));
  for rep = 1:5
    for k = 1:rows(modes)
      % Fresh arrays (x + 0) for each sweep: an assignment would share the
      % start's memory, and corvash writes in place.
      sp = sitepi + 0; sb = siteb + 0; Lc = L + 0; gc = gamma + 0;
      tic;
      [delta, nupd] = corvash(X, u, sigsq, tau, sp, sb, order, Lc, gc, ...
                              1e-10, modes(k, 1), wk1, wk2, wk3, 0, ...
                              modes(k, 2));
      t_corvash(k) = min(t_corvash(k), toc);
    end
  end

  t_plain = Inf;
  for rep = 1:reps_plain
    tic;
    [pi1, b1, R1, delta1, nupd1] = plain_sweep(X, u, sigsq, tau, sitepi, ...
                                               siteb, order, L', 1e-10);
    t_plain = min(t_plain, toc);
  end

  agree = norm([pi1; b1] - [sp; sb]) / norm([sp; sb]);
  form = 'non-degenerate';
  if degenerate
    form = 'degenerate';
  end
  printf('(M, N) = (%d, %d), %s, L of order %d\n', M, N, form, d);
  for k = 1:rows(modes)
    printf('  corvash REINIT %d REFRESH %d %8.3f s per sweep  %7.3f ms per site  ratio %.1f\n', ...
           modes(k, 1), modes(k, 2), t_corvash(k), 1e3 * t_corvash(k) / N, ...
           t_plain / t_corvash(k));
  end
  printf('  (%d updated, delta %.3g)\n', nupd, delta);
  printf('  plain   %8.3f s per sweep  %7.3f ms per site  (%d updated, delta %.3g)\n', ...
         t_plain, 1e3 * t_plain / N, nupd1, delta1);
  printf('  site parameters agree to %.1e\n', agree);
end

args = argv();
if numel(args) >= 1
  builddir = args{1};
else
  builddir = fullfile(fileparts(mfilename('fullpath')), '..', '..', 'build');
end
% Run in the build directory: in the repository root the help text
% corvash.m would shadow the module.
cd(builddir);
if exist('corvash') ~= 3
  error('corvash.mex not found in %s', builddir);
end
printf('corvash sweep benchmark (OPENBLAS_NUM_THREADS=%s)\n', ...
       getenv('OPENBLAS_NUM_THREADS'));
ok = true;
% (M, N, degenerate, sweeps of the plain implementation)
for c = {{400, 1000, false, 2}, {1000, 2000, false, 1}, {200, 2000, true, 3}, ...
         {500, 5000, true, 2}}
  [t1, t2, agree] = bench_case(c{1}{:});
  % Both compute the same numbers; the degenerate sweeps pass rounding
  % differences on through thousands of sensitive updates.
  ok = ok && agree < 1e-6;
end
if ~ok
  error('the two sweeps disagree');
end
