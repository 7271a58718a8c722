% End-to-end test of the command corvash in Octave (ctest: octave_corvash).
%
% Loads corvash.mex from the build directory (CORVASH_BUILD_DIR, else
% ../../build beside this file) and checks the argument protocol with its
% error texts, the in-place updates of the caller's variables, the outputs,
% absorbed site failures, errors after the sweep, and the numbers: L and
% GAMMA against a rebuild with chol, both representations against each
% other, exact moments for one coefficient, and a small regression.
% Exits with status 1 on any failure.
%
% Run: octave-cli --no-history -q --norc tests/octave/corvash_test.m

1; % a script file, not a function file

addpath(fullfile(fileparts(mfilename('fullpath')), 'lib'));

% The error text of corvash(args{:}) with nout outputs after Octave's
% "corvash: " prefix; '' when the call returns.
function msg = call_error(args, nout)
  msg = '';
  out = cell(1, nout);
  try
    [out{:}] = corvash(args{:});
  catch err
    msg = regexprep(err.message, '^corvash: ', '');
    if isempty(msg)
      msg = '(empty error message)';
    end
  end
end

% A valid call on a problem of M observations and N coefficients, with L
% of order d: every site once, rebuilding first. The arrays are fresh, so
% nothing shares memory.
function args = base_args(M, N, d)
  randn('seed', 3);
  args = {randn(M, N), randn(M, 1), 0.5, 1.5, ones(N, 1), zeros(N, 1), ...
          full(1:N), zeros(d), zeros(d, 1), 1e-10, 1, ...
          zeros(N, 1), zeros(N, 1), zeros(N, 1)};
end

% L and gamma built from the site parameters with chol: order N, or M in
% the degenerate form (L of order M < N).
function [L, g] = reference(X, u, sitepi, siteb, d)
  [M, N] = size(X);
  c = X' * u + siteb(:);
  sitepi = sitepi(:);
  if d == N
    L = chol(X' * X + diag(sitepi), 'lower');
    g = L \ c;
  else
    L = chol(eye(M) + X * diag(1 ./ sitepi) * X', 'lower');
    g = L \ (X * (c ./ sitepi));
  end
end

% Posterior means and standard deviations from the caller's L and gamma.
function [m, sd] = marginals(X, u, sigsq, sitepi, siteb, L, gamma)
  [M, N] = size(X);
  c = X' * u + siteb(:);
  sitepi = sitepi(:);
  L = tril(L);
  if rows(L) == N
    m = L' \ gamma(:);
    w = sum((L \ eye(N)) .^ 2, 1)';
  else
    V = L \ X;
    m = (c - V' * gamma(:)) ./ sitepi;
    w = (1 - sum(V .^ 2, 1)' ./ sitepi) ./ sitepi;
  end
  sd = sqrt(sigsq * w);
end

function e = relerr(a, b)
  e = norm(a(:) - b(:)) / max(norm(b(:)), 1);
end

% ------------------------------------------------------ argument checks

function failures = check_arguments(failures)
  % {description, M, N, order of L, replaced positions and values,
  %  number of inputs (0: all), outputs, expected text}
  cases = {
    '13 inputs', 3, 2, 2, {}, 13, 2, 'Expect at least 14 input arguments'
    '13 inputs, 3 outputs', 3, 2, 2, {}, 13, 3, 'Expect at least 14 input arguments'
    '3 outputs', 3, 2, 2, {}, 0, 3, 'Too many return arguments'
    'X 0x5', 3, 5, 3, {1, zeros(0, 5)}, 0, 2, 'X must not be empty'
    'X 5x0', 3, 5, 3, {1, zeros(5, 0)}, 0, 2, 'X must not be empty'
    'U of length 3 for M 4', 4, 4, 4, {2, zeros(3, 1)}, 0, 2, 'Expect vector of size 4 for U'
    'U 2x2', 4, 4, 4, {2, zeros(2)}, 0, 2, 'Expect vector for U'
    'SIGSQ 0', 3, 2, 2, {3, 0}, 0, 2, 'Value of SIGSQ out of range'
    'SIGSQ -1', 3, 2, 2, {3, -1}, 0, 2, 'Value of SIGSQ out of range'
    'SIGSQ NaN', 3, 2, 2, {3, NaN}, 0, 2, 'Value of SIGSQ out of range'
    'TAU 0', 3, 2, 2, {4, 0}, 0, 2, 'Value of TAU out of range'
    'TAU -1', 3, 2, 2, {4, -1}, 0, 2, 'Value of TAU out of range'
    'TAU NaN', 3, 2, 2, {4, NaN}, 0, 2, 'Value of TAU out of range'
    'PITHRES 0', 3, 2, 2, {10, 0}, 0, 2, 'Value of PITHRES out of range'
    'PITHRES -1', 3, 2, 2, {10, -1}, 0, 2, 'Value of PITHRES out of range'
    'PITHRES NaN', 3, 2, 2, {10, NaN}, 0, 2, 'Value of PITHRES out of range'
    'REINIT 0.5', 3, 2, 2, {11, 0.5}, 0, 2, 'Expect boolean scalar for REINIT'
    'REINIT 2', 3, 2, 2, {11, 2}, 0, 2, 'Expect boolean scalar for REINIT'
    'REINIT -1', 3, 2, 2, {11, -1}, 0, 2, 'Expect boolean scalar for REINIT'
    'REINIT NaN', 3, 2, 2, {11, NaN}, 0, 2, 'Expect boolean scalar for REINIT'
    'REINIT 1x2', 3, 2, 2, {11, [1 1]}, 0, 2, 'Expect double scalar for REINIT'
    'UPDIND with 2.5', 3, 2, 2, {7, [1 2.5]}, 0, 2, 'Components of UPDIND must be integer'
    'UPDIND with 0', 3, 2, 2, {7, [1 0]}, 0, 2, 'Components of UPDIND violate range'
    'UPDIND with N+1', 3, 2, 2, {7, [3 1]}, 0, 2, 'Components of UPDIND violate range'
    'UPDIND with N+1 and 2.5', 3, 2, 2, {7, [3 2.5]}, 0, 2, 'Components of UPDIND must be integer'
    'L of order 5 for M 5, N 3', 5, 3, 5, {}, 0, 2, 'Non-degenerate representation cannot be used'
    'L of order 4 for M 3, N 5', 3, 5, 4, {}, 0, 2, 'L wrong size'
    'L 3x4 for M 3, N 5', 3, 5, 3, {8, zeros(3, 4)}, 0, 2, 'L wrong size'
    'GAMMA of length 5, L of order 3', 3, 5, 3, {9, zeros(5, 1)}, 0, 2, 'Expect vector of size 3 for GAMMA'
    'METH 1', 3, 2, 2, {15, 1}, 0, 2, 'METH must be in 0,2,3'
    'METH 4', 3, 2, 2, {15, 4}, 0, 2, 'METH must be in 0,2,3'
    'METH -1', 3, 2, 2, {15, -1}, 0, 2, 'Value of METH out of range'
    'METH 2.5', 3, 2, 2, {15, 2.5}, 0, 2, 'Expect integer scalar for METH'
    'METH NaN', 3, 2, 2, {15, NaN}, 0, 2, 'Expect integer scalar for METH'
    'FRAC 0', 3, 2, 2, {15, 0, 16, 1, 17, 0}, 0, 2, 'Value of FRAC out of range'
    'FRAC 1.5', 3, 2, 2, {15, 0, 16, 1, 17, 1.5}, 0, 2, 'Value of FRAC out of range'
    'FRAC 0.5 with METH 2', 3, 2, 2, {15, 2, 16, 1, 17, 0.5}, 0, 2, 'Cannot use fractional sites with METH!=0'
    'sparse X', 3, 2, 2, {1, sparse(ones(3, 2))}, 0, 2, 'Expect double matrix for X'
    'complex SITEB', 3, 2, 2, {6, complex(zeros(2, 1))}, 0, 2, 'Expect double vector for SITEB'
    '3-d L', 3, 2, 2, {8, zeros(2, 2, 2)}, 0, 2, 'Expect double matrix for L'
    'single SIGSQ', 3, 2, 2, {3, single(1)}, 0, 2, 'Expect double scalar for SIGSQ'
    'logical REINIT', 3, 2, 2, {11, true}, 0, 2, 'Expect double scalar for REINIT'
    'int32 UPDIND', 3, 2, 2, {7, int32([1 2])}, 0, 2, 'Expect double vector for UPDIND'
    'char TAU', 3, 2, 2, {4, 'a'}, 0, 2, 'Expect double scalar for TAU'
    'X 0x2^31', 3, 2, 2, {1, zeros(0, 2^31)}, 0, 2, 'Expect at most 2147483647 rows and columns for X'
    % accepted
    'SIGSQ +Inf with nothing to update', 3, 2, 2, {3, Inf, 7, [], 15, 0, 16, 0}, 0, 2, ''
    'degenerate, M 3, N 5', 3, 5, 3, {}, 0, 2, ''
    'non-degenerate, M 3, N 5', 3, 5, 5, {}, 0, 2, ''
    'non-degenerate, M = N = 4', 4, 4, 4, {}, 0, 2, ''
    'empty UPDIND', 3, 2, 2, {7, []}, 0, 2, ''
    'METH 2 with FRAC 1', 3, 2, 2, {15, 2, 16, 1, 17, 1}, 0, 2, ''
    'METH 2, 15 inputs', 3, 2, 2, {15, 2}, 0, 2, ''
    'METH 3, 16 inputs', 3, 2, 2, {15, 3, 16, 0}, 0, 2, ''
    'inputs beyond the 17th', 3, 2, 2, {15, 0, 16, 1, 17, 1, 18, 'x', 19, {}}, 0, 2, ''
  };
  for k = 1:rows(cases)
    [what, M, N, d, repl, nin, nout, expected] = cases{k, :};
    args = base_args(M, N, d);
    for r = 1:2:numel(repl)
      args{repl{r}} = repl{r + 1};
    end
    if nin > 0
      args = args(1:nin);
    end
    msg = call_error(args, nout);
    ok = strcmp(msg, expected);
    failures = check(failures, ok, sprintf('%s: "%s"', what, expected));
    if ~ok
      printf('       got: "%s"\n', msg);
    end
  end
end

function failures = check_shared_memory(failures)
  args = base_args(3, 2, 2);
  wk = args{12};
  args([12 13 14]) = {wk, wk, wk};
  failures = check(failures, strcmp(call_error(args, 2), ...
                   'WKVEC1 and WKVEC2 must not share memory'), ...
                   'one work vector passed three times is refused');
  % An assignment shares the data until one side changes.
  args = base_args(3, 2, 2);
  sitepi = args{5};
  args{6} = sitepi;
  failures = check(failures, strcmp(call_error(args, 2), ...
                   'SITEPI and SITEB must not share memory'), ...
                   'a copy by assignment is refused');
  args = base_args(4, 4, 4);
  args{8} = args{1};
  failures = check(failures, strcmp(call_error(args, 2), ...
                   'X and L must not share memory'), 'L sharing X is refused');
  % Arrays that are only read may share.
  args = base_args(3, 2, 2);
  args{2} = [1; 2; 1];
  args{7} = args{2};
  failures = check(failures, isempty(call_error(args, 2)), ...
                   'U and UPDIND may share');
end

% ------------------------------------------ values that are not finite

% The smallest calls: M = N = 1 (L of order N), or M = 1, N = 2 with L of
% order M; X = 1, U = 1, unit site precisions, nothing to update.
function args = tiny_args(degenerate)
  N = 1 + degenerate;
  args = {ones(1, N), 1, 1, 1, ones(N, 1), zeros(N, 1), [], 0, 0, 1e-10, 1, ...
          zeros(N, 1), zeros(N, 1), zeros(N, 1)};
end

function failures = check_nonfinite(failures)
  % A call never reports success while SITEPI, SITEB, L or GAMMA holds a
  % value that is not finite: each case fails with its text (or its site
  % fails) and every written array stays as it was.
  quarn = sprintf('Caught QUARN exception:\n');
  input = @(name) sprintf('%s%s\nFile: src/mirefold/ExpectPropLinear (line ', ...
                          quarn, name);
  rebuild = @(line) sprintf(['%sNumericalException: unspecified\nFile: ' ...
                             'src/mirefold/ExpectPropLinear (line %d)'], quarn, line);
  adopt = {11, 0, 15, 0, 16, 0};
  % {description, replaced first elements by position, text for order N,
  %  text for order M}; '': success with the site failed and nothing
  %  written, 'success': success with everything written finite.
  cases = {
    'X NaN', {1, NaN}, input('X'), input('X')
    'X Inf', {1, Inf}, input('X'), input('X')
    'U NaN', {2, NaN}, input('u'), input('u')
    'U Inf', {2, -Inf}, input('u'), input('u')
    'SITEPI NaN', {5, NaN}, input('newpi'), input('newpi')
    'SITEPI Inf', {5, Inf}, input('newpi'), input('newpi')
    'SITEB NaN', {6, NaN}, input('b'), input('b')
    'SITEB Inf', {6, Inf}, input('b'), input('b')
    'X 1e308', {1, 1e308}, rebuild(121), rebuild(109)
    'U 1e308 with X 2', {1, 2, 2, 1e308}, rebuild(121), rebuild(109)
    'SITEPI 5e-324 (1/pi overflows when degenerate)', {5, 5e-324}, 'success', input('newpi')
    'update of an adopted L 1e300', [adopt, {7, 1, 8, 1e300, 9, 1, 15, 3}], '', ''
    'adopted L Inf', [adopt, {8, Inf}], input('L'), input('L')
    'adopted L NaN', [adopt, {8, NaN}], input('L'), input('L')
    'adopted GAMMA NaN', [adopt, {9, NaN}], input('gamma'), input('gamma')
    'adopted SITEB Inf', [adopt, {6, Inf, 8, 1}], input('b'), input('b')
    'adopted SITEPI Inf', [adopt, {5, Inf, 8, 1}], [input('newpi') '750)'], [input('newpi') '750)']
  };
  for k = 1:rows(cases)
    [what, repl, textN, textM] = cases{k, :};
    for degenerate = [false true]
      args = tiny_args(degenerate);
      for r = 1:2:numel(repl)
        % The first element of an array; X keeps its other columns.
        if repl{r} <= numel(args)
          v = args{repl{r}};
          v(1) = repl{r + 1};
        else
          v = repl{r + 1};
        end
        args{repl{r}} = v;
      end
      written = [5 6 8 9];
      before = cellfun(@(a) a + 0, args(written), 'UniformOutput', false);
      expected = textM;
      if ~degenerate
        expected = textN;
      end
      msg = '';
      try
        [delta, nupd] = corvash(args{:});
      catch err
        msg = regexprep(err.message, '^corvash: ', '');
      end
      kept = all(cellfun(@isequaln, args(written), before));
      if strcmp(expected, 'success')
        ok = isempty(msg) && all(cellfun(@(a) all(isfinite(a(:))), args(written)));
        kept = true;
      elseif isempty(expected)
        ok = isempty(msg) && delta == 1 && nupd == 0;
      else
        ok = strncmp(msg, expected, numel(expected));
      end
      form = 'order N';
      if degenerate
        form = 'order M';
      end
      failures = check(failures, ok && kept, ...
                       sprintf('%s, %s: "%s", written arrays unchanged', ...
                               what, form, strrep(expected, "\n", ' | ')));
      if ~(ok && kept)
        printf('       got: "%s", unchanged %d\n', msg, kept);
      end
    end
  end
end

% --------------------------------------------------------- the protocol

function failures = check_in_place(failures)
  a = base_args(6, 4, 4);
  [X, u, sigsq, tau, sitepi, siteb, updind, L, gamma, pithres, reinit, ...
   wk1, wk2, wk3] = a{:};
  X0 = X + 0; u0 = u + 0;
  [delta, nupd] = corvash(X, u, sigsq, tau, sitepi, siteb, updind, L, ...
                          gamma, pithres, reinit, wk1, wk2, wk3);
  failures = check(failures, isequal(X, X0) && isequal(u, u0), ...
                   'X and U are only read');
  failures = check(failures, all(sitepi ~= 1) && all(siteb ~= 0) && ...
                   any(L(:) ~= 0) && any(gamma ~= 0) && any(wk1 ~= 0), ...
                   'SITEPI, SITEB, L, GAMMA and WKVEC1 updated in the caller');
  failures = check(failures, nupd == 4 && delta > 0, ...
                   sprintf('every site changed (%d), delta %g > 0', nupd, delta));
  [Lr, gr] = reference(X, u, sitepi, siteb, 4);
  failures = check(failures, relerr(tril(L), Lr) < 1e-12 && ...
                   relerr(gamma, gr) < 1e-12, ...
                   'final rebuild: L and GAMMA as chol builds them');
end

function failures = check_reinit(failures)
  % REINIT 0 (also -0) adopts L and GAMMA as given, 1 rebuilds them; with
  % nothing to update and no final rebuild nothing else touches them.
  values = [0, -0, 1];
  names = {'0', '-0', '1'};
  for k = 1:3
    reinit = values(k);
    args = base_args(3, 2, 2);
    Lgiven = [2 0; 1 3];
    args([7 8 11 15 16]) = {[], Lgiven + 0, reinit, 0, 0};
    [delta, nupd] = corvash(args{:});
    [Lr, gr] = reference(args{1}, args{2}, args{5}, args{6}, 2);
    if reinit == 0
      ok = isequal(args{8}, Lgiven);
    else
      ok = relerr(tril(args{8}), Lr) < 1e-12 && relerr(args{9}, gr) < 1e-12;
    end
    failures = check(failures, ok && delta == 0 && nupd == 0, ...
                     ['REINIT ' names{k} ' with an empty UPDIND']);
  end
  % The final rebuild runs also when nothing was updated.
  args = base_args(3, 2, 2);
  args([7 8 11]) = {[], [2 0; 1 3], 0};
  corvash(args{:});
  [Lr, gr] = reference(args{1}, args{2}, args{5}, args{6}, 2);
  failures = check(failures, relerr(tril(args{8}), Lr) < 1e-12, ...
                   'empty UPDIND: the final rebuild still runs');
end

function failures = check_outputs(failures)
  for nout = 0:2
    args = base_args(3, 5, 3);
    out = cell(1, nout);
    clear ans
    if nout == 0
      corvash(args{:});
      created = exist('ans', 'var') == 0;
    else
      [out{:}] = corvash(args{:});
      created = all(cellfun(@(o) isa(o, 'double') && isreal(o) && ...
                            isequal(size(o), [1 1]), out));
    end
    failures = check(failures, created && any(args{5} ~= 1), ...
                     sprintf('%d outputs, and the sweep ran', nout));
  end
end

function failures = check_sweeps(failures)
  % Several sweeps without the final rebuild, the later ones adopting the
  % L and GAMMA they left: the rank-one results against chol.
  forms = {6, 4, 4; 4, 4, 4; 3, 5, 5; 3, 5, 3};
  for k = 1:rows(forms)
    [M, N, d] = forms{k, :};
    a = base_args(M, N, d);
    [X, u, sigsq, tau, sitepi, siteb, updind, L, gamma, pithres, reinit, ...
     wk1, wk2, wk3] = a{:};
    reinit = 1;
    for sweep = 1:4
      corvash(X, u, sigsq, tau, sitepi, siteb, updind(end:-1:1), L, gamma, ...
              pithres, reinit, wk1, wk2, wk3, 0, 0);
      reinit = 0;
    end
    [Lr, gr] = reference(X, u, sitepi, siteb, d);
    failures = check(failures, relerr(tril(L), Lr) < 1e-9 && ...
                     relerr(gamma, gr) < 1e-9 && all(sitepi > 0), ...
                     sprintf('M %d, N %d, L of order %d: 4 sweeps match chol', ...
                             M, N, d));
  end
end

function failures = check_forms_agree(failures)
  % The same updates in both representations give the same sites.
  M = 5; N = 8;
  results = {};
  for d = [N M]
    a = base_args(M, N, d);
    [X, u, sigsq, tau, sitepi, siteb, updind, L, gamma, pithres, reinit, ...
     wk1, wk2, wk3] = a{:};
    for sweep = 1:3
      corvash(X, u, sigsq, tau, sitepi, siteb, updind, L, gamma, 1e-14, ...
              double(sweep == 1), wk1, wk2, wk3);
    end
    results{end+1} = [sitepi; siteb];
  end
  failures = check(failures, relerr(results{1}, results{2}) < 1e-8, ...
                   'non-degenerate and degenerate forms agree');
end

function failures = check_one_coefficient(failures)
  % With one coefficient the site sees the exact posterior: one update
  % gives its mean and standard deviation.
  X = [1; -0.5; 2; 0.3]; u = [0.8; -0.2; 1.1; 0.5];
  sigsq = 0.6; tau = 2; sigma = sqrt(sigsq);
  sitepi = 1; siteb = 0; L = 0; gamma = 0;
  wk1 = 0; wk2 = 0; wk3 = 0;
  corvash(X, u, sigsq, tau, sitepi, siteb, 1, L, gamma, 1e-12, 1, ...
          wk1, wk2, wk3);
  [m, sd] = marginals(X, u, sigsq, sitepi, siteb, L, gamma);
  % The unnormalised posterior density at the points of a.
  post = @(a) reshape(exp(-sum((u - X * a(:)') .^ 2, 1) / (2 * sigsq) ...
                          - tau * abs(a(:)') / sigma), size(a));
  moment = @(k) quadgk(@(a) a .^ k .* post(a), -10, 10, 'Waypoints', 0, ...
                       'AbsTol', 1e-14, 'RelTol', 1e-12);
  z = moment(0);
  m1 = moment(1) / z;
  m2 = moment(2) / z;
  sdx = sqrt(m2 - m1 ^ 2);
  failures = check(failures, abs(m - m1) < 1e-7 && abs(sd - sdx) < 1e-7, ...
                   sprintf('one coefficient: mean %.8f (exact %.8f), sd %.8f (exact %.8f)', ...
                           m, m1, sd, sdx));
end

function failures = check_regression(failures)
  % A sparse truth: EP under the Laplace prior converges and its means
  % beat least squares.
  randn('seed', 5); rand('seed', 5);
  M = 30; N = 60; sigsq = 0.01; tau = 3;
  atrue = zeros(N, 1); atrue([4 17 33 50]) = [2 -1.5 1 -2.5];
  X = randn(M, N) / sqrt(M);
  u = X * atrue + sqrt(sigsq) * randn(M, 1);
  sitepi = ones(N, 1); siteb = zeros(N, 1); L = zeros(M); gamma = zeros(M, 1);
  wk1 = zeros(N, 1); wk2 = zeros(N, 1); wk3 = zeros(N, 1);
  delta = Inf; sweeps = 0;
  while delta > 1e-6 && sweeps < 200
    delta = corvash(X, u, sigsq, tau, sitepi, siteb, randperm(N), L, gamma, ...
                    1e-12, double(sweeps == 0), wk1, wk2, wk3);
    sweeps = sweeps + 1;
  end
  m = marginals(X, u, sigsq, sitepi, siteb, L, gamma);
  errEP = norm(m - atrue); errLS = norm(pinv(X) * u - atrue);
  failures = check(failures, delta <= 1e-6 && errEP < 0.5 * errLS, ...
                   sprintf('regression: %d sweeps, error %.3f (least squares %.3f)', ...
                           sweeps, errEP, errLS));
end

function failures = check_failures(failures)
  % The closed-form update refuses a site with a linear part: that site is
  % absorbed, the others change.
  args = base_args(3, 4, 4);
  args{6}(2) = 0.3;
  args{7} = [1 2 3];
  args{15} = 2;
  sitepi = args{5};
  [delta, nupd] = corvash(args{:});
  failures = check(failures, delta >= 1 && nupd == 2 && sitepi(2) == 1 && ...
                   sitepi(1) ~= 1 && sitepi(3) ~= 1, ...
                   sprintf('failed site absorbed: delta %g, %d changed', delta, nupd));

  % A zero column: site 2 has no cavity and is reported.
  X = [1 0; 2 0]; u = [1; 1];
  sitepi = [1; 1]; siteb = [0; 0]; L = zeros(2); gamma = zeros(2, 1);
  wk1 = zeros(2, 1); wk2 = zeros(2, 1); wk3 = zeros(2, 1);
  out = evalc(['[delta, nupd] = corvash(X, u, 1, 1, sitepi, siteb, [1 2], ' ...
               'L, gamma, 1e-10, 1, wk1, wk2, wk3);']);
  failures = check(failures, nupd == 1 && sitepi(2) == 1 && ...
                   ~isempty(strfind(out, 'i=1: Cavity variance not positive!')), ...
                   'invalid cavity reported and skipped');

  % With a zero site precision on that column the final rebuild fails; the
  % sweep had adopted a factor of X'X + I and updated site 1.
  sitepi = [1; 0];
  L = chol(X' * X + eye(2), 'lower'); gamma = L \ (X' * u);
  msg = call_error({X, u, 1, 1, sitepi, siteb, 1, L, gamma, 1e-10, 0, ...
                    wk1, wk2, wk3}, 2);
  failures = check(failures, strncmp(msg, sprintf('Caught QUARN exception:\n'), 24) && ...
                   ~isempty(strfind(msg, 'NumericalException')) && ...
                   sitepi(1) ~= 1 && sitepi(2) == 0, ...
                   'failed final rebuild: QUARN error, the sweep''s update stays');
  if isempty(strfind(msg, 'NumericalException'))
    printf('       got: "%s"\n', msg);
  end
end

function failures = check_help(failures)
  text = evalc('help corvash');
  failures = check(failures, ~isempty(strfind(text, 'CORVASH  One sweep of EP site updates')), ...
                   'help corvash shows the help text');
end

failures = {};
try
  builddir = build_dir();
  failures = check(failures, exist('corvash') == 3, ...
                   ['corvash.mex found in ' builddir]);
  failures = check_arguments(failures);
  failures = check_shared_memory(failures);
  failures = check_nonfinite(failures);
  failures = check_in_place(failures);
  failures = check_reinit(failures);
  failures = check_outputs(failures);
  failures = check_sweeps(failures);
  failures = check_forms_agree(failures);
  failures = check_one_coefficient(failures);
  failures = check_regression(failures);
  failures = check_failures(failures);
  failures = check_help(failures);
catch err
  failures{end+1} = ['unexpected error: ' err.message];
  printf('  FAIL unexpected error: %s\n', err.message);
end

finish_checks('octave_corvash', failures);
