% Smoke test of the Octave MEX pipeline (ctest: octave_smoke).
%
% Loads smoke_mex.mex from the build directory (CORVASH_BUILD_DIR, else
% ../../build beside this file) and checks what the command will rely on:
% library exceptions arrive as errors with their text, writes through
% mxGetPr reach the caller's variable, host memory taken at load time and
% at call time works, and the module survives "clear" and a reload.
% Exits with status 1 on any failure.
%
% Run: octave-cli --no-history -q --norc tests/octave/smoke_test.m

1; % a script file, not a function file

addpath(fullfile(fileparts(mfilename('fullpath')), 'lib'));

% The error text of f(), '' when f() returns normally.
function msg = errtext(f)
  msg = '';
  try
    f();
  catch err
    msg = err.message;
    if isempty(msg)
      msg = '(empty error message)';
    end
  end
end

% Octave prefixes the text of mexErrMsgTxt with "<function>: "; the text
% must arrive unchanged after that prefix.
function ok = endswith_text(msg, text)
  idx = strfind(msg, text);
  ok = ~isempty(idx) && strcmp(msg(idx(end):end), text);
end

function t = ifelse_text(c, a, b)
  if c
    t = a;
  else
    t = b;
  end
end

function failures = check_calls(failures, when)
  expected = sprintf('Caught QUARN exception:\nsmoke failure\nFile: quarn/Handle (line 241)');
  msg = errtext(@() smoke_mex(1));
  failures = check(failures, endswith_text(msg, expected), ...
                   [when 'library exception reaches the host with its text']);
  if ~endswith_text(msg, expected)
    printf('       got: [%s]\n', msg);
  end

  [s, t] = smoke_mex(3, 100);
  failures = check(failures, isequal([s t], [4950 128]), ...
                   [when 'call-time and load-time host memory']);
  x = zeros(2, 3);
  smoke_mex(2, x);
  failures = check(failures, isequal(x, reshape(42:47, 2, 3)), ...
                   [when 'in-place write reaches the caller']);
end

failures = {};
try
  builddir = build_dir();
  where = which('smoke_mex');
  failures = check(failures, exist('smoke_mex') == 3 && ...
                   strncmp(canonicalize_file_name(fileparts(where)), ...
                           canonicalize_file_name(builddir), ...
                           numel(canonicalize_file_name(builddir))), ...
                   ['smoke_mex.mex found in ' builddir]);

  failures = check_calls(failures, '');

  msg = errtext(@() smoke_mex(4));
  failures = check(failures, endswith_text(msg, 'Caught unspecified exception'), ...
                   'other exceptions arrive as "Caught unspecified exception"');
  msg = errtext(@() smoke_mex(7));
  failures = check(failures, endswith_text(msg, 'MODE must be 1, 2, 3, 4 or 5') && ...
                   isempty(strfind(msg, 'QUARN')), ...
                   'argument errors arrive with their own text');

  % In-place writes: the caller's variable itself changes ...
  v = zeros(4, 1);
  smoke_mex(2, v);
  failures = check(failures, isequal(v, (42:45)'), 'zeros(n,1) updated in place');
  e = full(eye(3));
  smoke_mex(2, e);
  failures = check(failures, isequal(e, reshape(42:50, 3, 3)), ...
                   'full(eye(n)) updated in place');
  r = full(1:3);
  smoke_mex(2, r);
  failures = check(failures, isequal(r, 42:44), 'full(1:n) updated in place');
  % ... but eye(n) and ranges reach the module as converted copies (the
  % note in README.md); report what this Octave does without failing.
  d = eye(2);
  smoke_mex(2, d);
  printf('  note eye(n) passed directly: %s\n', ...
         ifelse_text(isequal(d, eye(2)), 'caller unchanged (converted copy)', ...
                     'updated in place'));
  g = 1:2;
  smoke_mex(2, g);
  printf('  note range 1:n passed directly: %s\n', ...
         ifelse_text(isequal(g, 1:2), 'caller unchanged (converted copy)', ...
                     'updated in place'));

  % Unload and reload: the call counter restarts at 1 only if "clear"
  % really unloaded the module and loading constructed its statics anew.
  n0 = smoke_mex(5);
  failures = check(failures, n0 > 1, 'call counter counts calls');
  for k = 1:3
    clear smoke_mex
    n1 = smoke_mex(5);
    failures = check(failures, n1 == 1, sprintf('clear %d: module reloaded', k));
    failures = check_calls(failures, sprintf('after clear %d: ', k));
  end
  % (not "clear functions": it would also clear this script's functions)
  clear -f smoke_mex
  failures = check(failures, smoke_mex(5) == 1, 'clear -f: module reloaded');
  failures = check_calls(failures, 'after clear -f: ');
catch err
  failures{end+1} = ['unexpected error: ' err.message];
  printf('  FAIL unexpected error: %s\n', err.message);
end

finish_checks('octave_smoke', failures);
