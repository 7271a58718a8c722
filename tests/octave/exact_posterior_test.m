% With one coefficient (N = 1) EP's marginal is the exact posterior: the
% command, run to convergence, must give its mean and standard deviation
% over a grid of problems (a = 0 and away from 0, M 1 to 10, sigma^2 1e-4
% to 1, tau 0.01 to 15, columns of X 1e-6 to 1), among them cavities many
% orders wider than the posterior and cavities far out in a tail. The
% truth is 1-D quadrature of the posterior, checked first against its
% closed form where that form is exact. (ctest: octave_exact_posterior)
%
% Run: octave-cli --no-history -q --norc tests/octave/exact_posterior_test.m

1; % a script file, not a function file

addpath(fullfile(fileparts(mfilename('fullpath')), 'lib'));

% The integral of f over [0, Inf) in pieces between the cuts.
function s = integ(f, cuts)
  % The integrands peak at 1 and every integral that matters is far above
  % AbsTol, which only lets quadgk stop on negligible pieces.
  opts = {'AbsTol', 1e-20, 'RelTol', 1e-13, 'MaxIntervalCount', 2e4};
  s = 0; lo = 0;
  for c = cuts
    s = s + quadgk(f, lo, c, opts{:});
    lo = c;
  end
  s = s + quadgk(f, lo, Inf, opts{:});
end

% Mean and sd of p(a) ~ exp(-(a - mu)^2/(2 V) - l |a|) by quadgk. The line
% is folded at the kink, so that every integrand is positive on [0, Inf):
% at +x the density is e(x), at -x e(x) k(x), e(x) = exp(-(x - |mu|)^2/(2V)
% - l x) over its peak value, k(x) = exp(-2 x |mu| / V). The half-line is
% split at the scales of the peak, the decay and k.
function [m, sd] = posterior_quad(mu, V, l)
  amu = abs(mu);
  d = l * V - amu;
  peak = max(0, -d);
  if peak > 0
    e = @(x) exp(-(x - peak) .^ 2 / (2 * V));
  else
    e = @(x) exp(-x .* (x + 2 * d) / (2 * V));
  end
  k = @(x) exp(-2 * x * amu / V);
  cuts = [peak - 5 * sqrt(V), peak, peak + 5 * sqrt(V), peak + 40 * sqrt(V)];
  if d > 0
    cuts = [cuts, [1 10 50] * min(sqrt(V), V / d)];
  end
  if amu > 0
    cuts = [cuts, [1 10 50] * V / (2 * amu)];
  end
  cuts = unique(cuts(cuts > 0 & isfinite(cuts)));
  z = integ(@(x) e(x) .* (1 + k(x)), cuts);
  c = integ(@(x) x .* e(x) .* -expm1(-2 * x * amu / V), cuts) / z;
  v = integ(@(x) ((x - c) .^ 2 + (x + c) .^ 2 .* k(x)) .* e(x), cuts) / z;
  m = sign(mu) * c;
  sd = sqrt(v);
end

% The same by the closed form: two truncated normals, lambda(x) =
% phi(x)/Phi(-x) = sqrt(2/pi)/erfcx(x/sqrt(2)). Exact to rounding for
% moderate arguments only (lambda - x cancels far out).
function [m, sd] = posterior_closed(mu, V, l)
  s = sqrt(V) * l; k = abs(mu) / sqrt(V);
  am = s - k; ap = s + k;
  lam = @(x) sqrt(2 / pi) ./ erfcx(x / sqrt(2));
  gm = lam(am) - am; gp = lam(ap) - ap;
  qm = 1 - lam(am) * gm; qp = 1 - lam(ap) * gp;
  r = lam(am) / lam(ap);
  m = sign(mu) * sqrt(V) * (gm - r * gp) / (1 + r);
  sd = sqrt(V * ((qm + r * qp) / (1 + r) + r * (gm + gp) ^ 2 / (1 + r) ^ 2));
end

% The command to convergence on one coefficient. ok is false when a site
% update failed (the first call changes no site, or a later one reports a
% change of 1 or more) or it did not converge.
function [m, sd, pi_, ok] = run_command(X, u, sigsq, tau)
  sitepi = 1; siteb = 0; L = 0; gamma = 0; wk1 = 0; wk2 = 0; wk3 = 0;
  [delta, nch] = corvash(X, u, sigsq, tau, sitepi, siteb, 1, L, gamma, ...
                         1e-300, 1, wk1, wk2, wk3);
  ok = nch == 1;
  for it = 1:20
    [delta, nch] = corvash(X, u, sigsq, tau, sitepi, siteb, 1, L, gamma, ...
                           1e-300, 0, wk1, wk2, wk3);
    ok = ok && delta < 1;
    % The cavity of a vague coefficient is formed with a relative rounding
    % of eps pi/(x'x), which leaves DELTA at about 1e-11 there.
    if delta < 1e-10
      break;
    end
  end
  ok = ok && delta < 1e-10;
  prec = X' * X + sitepi;
  m = (X' * u + siteb) / prec;
  sd = sqrt(sigsq / prec);
  pi_ = sitepi;
end

builddir = build_dir();
failures = {};

% The oracle against the closed form where that is exact.
worst = 0;
for c = [0 0.3 1; 1 1 1; 1 0.5 2; -2 1 1; 1e-3 4 1; 0.5 1e-2 3; 3 0.25 0.4]'
  [mq, sq] = posterior_quad(c(1), c(2), c(3));
  [mc, sc] = posterior_closed(c(1), c(2), c(3));
  worst = max([worst, abs(mq - mc) / (abs(mc) + 1e-4 * sc), abs(sq - sc) / sc]);
end
failures = check(failures, worst < 1e-12, ...
                 sprintf('quadrature matches the closed form (worst %.1e)', worst));

% The grid. Columns alternate in sign with a fixed pattern of magnitudes,
% the noise is a fixed draw.
randn('seed', 11);
noise = randn(10, 1);
pattern = (-1) .^ (0:9)' .* (1 + 0.1 * (0:9)');
nCases = 0; nFloor = 0; worstM = 0; worstS = 0; worstFloor = 0; bad = {};
for atrue = [0 3]
  for M = [1 2 3 5 10]
    for sigsq = [1e-4 1e-2 1]
      for tau = [0.01 1 5 15]
        for scale = [1e-6 1e-3 1]
          X = scale * pattern(1:M);
          u = X * atrue + sqrt(sigsq) * noise(1:M);
          xtx = X' * X;
          [mq, sq] = posterior_quad((X' * u) / xtx, sigsq / xtx, tau / sqrt(sigsq));
          [m, sd, pi_, ok] = run_command(X, u, sigsq, tau);
          eM = abs(m - mq) / (abs(mq) + 1e-4 * sq);
          eS = abs(sd - sq) / sq;
          what = sprintf('a=%g M=%d sigsq=%g tau=%g X=%g: mean %.10g (exact %.10g), sd %.10g (exact %.10g)', ...
                         atrue, M, sigsq, tau, scale, m, mq, sd, sq);
          nCases = nCases + 1;
          if ~ok
            bad{end+1} = ['failed or did not converge: ' what];
          elseif M <= 1 && pi_ == 1e-8
            % The precision floor where N >= M: biased by about
            % 1e-8/(x'x) relative, a limit of the method.
            nFloor = nFloor + 1;
            worstFloor = max(worstFloor, max(eM, eS) * xtx / 1e-8);
          elseif eM > 1e-8 || eS > 1e-8
            bad{end+1} = what;
          else
            worstM = max(worstM, eM); worstS = max(worstS, eS);
          end
        end
      end
    end
  end
end
for i = 1:numel(bad)
  printf('  %s\n', bad{i});
end
failures = check(failures, isempty(bad), ...
                 sprintf('%d problems: mean and sd within 1e-8 of the posterior (worst %.1e, %.1e), no failed site', ...
                         nCases, worstM, worstS));
failures = check(failures, worstFloor < 2, ...
                 sprintf('%d problems at the precision floor: bias below 2e-8/(x''x) (worst %.2f)', ...
                         nFloor, worstFloor));

finish_checks('exact_posterior_test', failures);
