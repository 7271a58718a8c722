% Workspace debugging bridge in Octave (ctest: octave_debugbridge).
%
% Runs the bridge's operations through debugbridge_mex.mex from inside
% functions and checks what lands in the calling function's workspace: the
% variables put, what the evaluated statements made of them, the errors the
% checks raise, and what is read back. reldiff comes from tests/octave/lib.
% Exits with status 1 on any failure.
%
% Run: octave-cli --no-history -q --norc tests/octave/debugbridge_test.m

1; % a script file, not a function file

addpath(fullfile(fileparts(mfilename('fullpath')), 'lib'));

% The error text ends in what the bridge raised; Octave puts the module's
% name in front.
function ok = raised(msg, text)
  ok = ~isempty(msg) && numel(msg) >= numel(text) && ...
       strcmp(msg(end-numel(text)+1:end), text);
end

% The bridge's variables in the caller's workspace.
function names = bridge_vars()
  names = sort([evalin('caller', 'who(''MATLABDEBUG_*'')'); ...
                evalin('caller', 'who(''MATDEBUGXYZ_*'')')]);
end

% Runs debugbridge_mex(varargin{:}) in the caller's workspace, as a call
% written there would; the error text, '' when there is none.
function msg = bridge_error(varargin)
  assignin('caller', 'bridge_args__', varargin);
  msg = '';
  try
    evalin('caller', 'debugbridge_mex(bridge_args__{:});');
  catch err
    msg = err.message;
  end
  evalin('caller', 'clear bridge_args__');
end

% Each check below runs in its own function workspace; the module puts
% into the workspace of its caller, and the statements run there too.

function failures = check_set_vector(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('setVector', 'v', [1; 2; 3]);
  failures = check(failures, exist('MATLABDEBUG_v', 'var') == 1 && ...
                   isequal(size(MATLABDEBUG_v), [3 1]) && ...
                   isequal(MATLABDEBUG_v, [1; 2; 3]), ...
                   'setVector: MATLABDEBUG_v is the 3x1 vector');
  debugbridge_mex('setVector', 'r', [4 5]);
  failures = check(failures, isequal(MATLABDEBUG_r, [4; 5]), ...
                   'setVector: a row arrives as a column');
  debugbridge_mex('setScalar', 's', 2.5);
  debugbridge_mex('setDoubleArray', 'd', [7 8 9]);
  debugbridge_mex('setMatrix', 'A', [1 2; 3 4; 5 6]);
  failures = check(failures, isequal(MATLABDEBUG_s, 2.5) && ...
                   isequal(MATLABDEBUG_d, [7; 8; 9]) && ...
                   isequal(MATLABDEBUG_A, [1 2; 3 4; 5 6]), ...
                   'setScalar, setDoubleArray, setMatrix put copies');
  % Nothing else: no statement ran, no file was put.
  failures = check(failures, isempty(who('MATDEBUGXYZ_*')), ...
                   'status 1 puts no file and line');
end

function failures = check_int_vector(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('setIntVector', 'x', [0; 4], 1);
  failures = check(failures, isequal(MATLABDEBUG_x, [1; 5]), ...
                   'setIntVector plusOne at status 1: [1; 5]');
  debugbridge_mex('status', 3);
  debugbridge_mex('setIntVector', 'x', [0; 4], 1);
  failures = check(failures, isequal(MATLABDEBUG_x, [0; 4]), ...
                   'setIntVector plusOne at status 3: [0; 4]');
end

function failures = check_chol_fact(failures)
  debugbridge_mex('status', 1);
  G = [1 99 98; 2 3 97; 4 5 6];  % garbage above the diagonal
  debugbridge_mex('setCholFact', 'L', G, 2);    % lower
  failures = check(failures, isequal(MATLABDEBUG_L, tril(G)), ...
                   'setCholFact lower: zeros above the diagonal');
  debugbridge_mex('setCholFact', 'U', G', 3);   % unit upper
  failures = check(failures, ...
                   isequal(MATLABDEBUG_U, triu(G', 1) + eye(3)), ...
                   'setCholFact uppNDg: unit diagonal, zeros below');
  debugbridge_mex('setCholFact', 'N', G, 0);    % normal: as lower
  failures = check(failures, isequal(MATLABDEBUG_N, tril(G)), ...
                   'setCholFact normal: the lower triangle');
end

function failures = check_symm(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('setSymm', 'A', [2 3; 99 5], 1);    % upper
  failures = check(failures, isequal(MATLABDEBUG_A, [2 3; 3 5]), ...
                   'setSymm upper: the full symmetric matrix');
  debugbridge_mex('setSymm', 'B', [99 98; 3 99], 4);  % unit lower
  failures = check(failures, isequal(MATLABDEBUG_B, [1 3; 3 1]), ...
                   'setSymm lowNDg: unit diagonal, mirrored');
  msg = bridge_error('setSymm', 'C', [1 2; 3 4], 0);
  failures = check(failures, ...
                   raised(msg, 'File: quarn/MatlabDebug (line 382)') && ...
                   exist('MATLABDEBUG_C', 'var') == 0, ...
                   'setSymm normal: refused before the put');
end

function failures = check_output(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('setScalar', 'x', 3);
  debugbridge_mex('output', '%y=2*%x;');
  failures = check(failures, exist('MATLABDEBUG_y', 'var') == 1 && ...
                   MATLABDEBUG_y == 6, ...
                   'output: %y=2*%x; runs as MATLABDEBUG_y=2*MATLABDEBUG_x;');
  debugbridge_mex('where', 'calc.cpp', 41);
  msg = bridge_error('output', 'undefined_thing_xyz;');
  failures = check(failures, ...
                   raised(msg, sprintf('MatlabDebug::output error\nFile: calc.cpp (line 41)')), ...
                   'output: a failing statement raises with the file');
  debugbridge_mex('where', '', 0);
  msg = bridge_error('output', 'undefined_thing_xyz;');
  failures = check(failures, ...
                   raised(msg, sprintf('MatIFException: unspecified\nFile: quarn/MatlabDebug (line 516)')), ...
                   'output: without file, the bridge''s line');
end

function failures = check_compare(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('where', 'calc.cpp', 12);
  MATLABDEBUG_a = [1 2];
  MATLABDEBUG_b = [1 2 + 1e-9];
  debugbridge_mex('compare', 'a', 'b');
  failures = check(failures, exist('diffvar1', 'var') == 0 && ...
                   MATDEBUGXYZ_diff <= MATDEBUGXYZ_diffThres && ...
                   MATDEBUGXYZ_diffThres == 1e-5 && ...
                   strcmp(MATDEBUGXYZ_file, 'calc.cpp') && ...
                   MATDEBUGXYZ_line == 12, ...
                   'compare: close arrays pass; threshold, file and line put');
  MATLABDEBUG_b = [1 3];
  msg = bridge_error('compare', 'a', 'b');
  failures = check(failures, ...
                   raised(msg, sprintf('MatlabDebug::compare\nFile: calc.cpp (line 12)')) && ...
                   isequal(diffvar1, [1 2]) && isequal(diffvar2, [1 3]), ...
                   'compare: a significant difference leaves diffvar1, diffvar2 and raises');
  MATLABDEBUG_b = [1 NaN];
  clear diffvar1 diffvar2
  msg = bridge_error('compare', 'a', 'b');
  failures = check(failures, raised(msg, 'File: calc.cpp (line 12)') && ...
                   exist('diffvar1', 'var') == 0, ...
                   'compare: a NaN fails the first check');
  debugbridge_mex('diffThres', 0.6);
  MATLABDEBUG_b = [1 3];
  debugbridge_mex('compare', 'a', 'b');
  failures = check(failures, MATDEBUGXYZ_diffThres == 0.6, ...
                   'compare: the threshold can be changed');
  debugbridge_mex('diffThres', 1e-5);
end

function failures = check_do_compare(failures)
  debugbridge_mex('status', 1);
  debugbridge_mex('where', 'calc.cpp', 5);
  MATLABDEBUG_ref = [1; 2 - 1e-9];
  debugbridge_mex('doCompare', 'vector', [1; 2], '%ref=%ref*1;', 'ref', 1);
  failures = check(failures, isequal(MATLABDEBUG_tvec, [1; 2]) && ...
                   isequal(MATLABDEBUG_ref, [1; 2]), ...
                   'doCompare: put as tvec, compared, assigned to the reference');
  debugbridge_mex('status', 2);
  debugbridge_mex('doCompare', 'vector', [5; 6], '%q=1;', 'ref', 1);
  failures = check(failures, MATLABDEBUG_q == 1 && ...
                   isequal(MATLABDEBUG_tvec, [1; 2]), ...
                   'doCompare at status 2: the statement only');
  debugbridge_mex('status', 1);
  MATLABDEBUG_r = 0;
  debugbridge_mex('doCompare', 'scalar', 0, '', 'r', 1);
  MATLABDEBUG_m = [1 2; 3 4];
  debugbridge_mex('doCompare', 'matrix', [1 2; 3 4], '', 'm', 1);
  failures = check(failures, isequal(MATLABDEBUG_tscal, 0) && ...
                   isequal(MATLABDEBUG_tmat, [1 2; 3 4]), ...
                   'doCompare: tscal and tmat');
  debugbridge_mex('status', 3);
  msg = bridge_error('doCompare', 'scalar', NaN, '', 'r', 0);
  failures = check(failures, raised(msg, 'MatlabDebug::setMatrix'), ...
                   'doCompare of a NaN scalar at status 3: no file part');
end

function failures = check_nan_at_status_3(failures)
  debugbridge_mex('status', 3);
  debugbridge_mex('where', 'calc.cpp', 9);
  debugbridge_mex('setVector', 'ok', [1; 2]);
  msg = bridge_error('setVector', 'w', [1; NaN]);
  failures = check(failures, ...
                   raised(msg, sprintf('MatlabDebug::setVector\nFile: calc.cpp (line 9)')) && ...
                   exist('MATLABDEBUG_w', 'var') == 1 && ...
                   strcmp(MATDEBUGXYZ_file, 'calc.cpp'), ...
                   'status 3: a NaN is put, then the check raises');
  msg = bridge_error('setScalar', 's', NaN);
  failures = check(failures, ...
                   raised(msg, sprintf('MatlabDebug::setMatrix\nFile: calc.cpp (line 9)')), ...
                   'status 3: a NaN scalar raises');
end

function failures = check_put_matrix(failures)
  debugbridge_mex('status', 2);
  MATLABDEBUG_M = [1 2 3; 4 5 6];
  back = debugbridge_mex('putMatrix', 'M');
  failures = check(failures, isequal(back, MATLABDEBUG_M), ...
                   'putMatrix: the variable comes back unchanged');
  MATLABDEBUG_M = 'abcdefgh';
  msg = bridge_error('putMatrix', 'M');
  failures = check(failures, ...
                   raised(msg, 'Expect double matrix for MATLABDEBUG_M'), ...
                   'putMatrix: a char variable is refused');
  MATLABDEBUG_M = int32([1 2]);
  msg = bridge_error('putMatrix', 'M');
  failures = check(failures, ...
                   raised(msg, 'Expect double matrix for MATLABDEBUG_M'), ...
                   'putMatrix: an int32 variable is refused');
  msg = bridge_error('putMatrix', 'none');
  failures = check(failures, ...
                   raised(msg, 'No workspace variable ''MATLABDEBUG_none'''), ...
                   'putMatrix: a missing variable is reported');
end

function failures = check_names(failures)
  debugbridge_mex('status', 1);
  before = bridge_vars();
  bad = {'1abc', 'a b', 'x;y', repmat('a', 1, 52), ''};
  for k = 1:numel(bad)
    msg = bridge_error('setScalar', bad{k}, 1);
    failures = check(failures, ...
                     raised(msg, ['Invalid workspace name ''' bad{k} '''']) && ...
                     isequal(bridge_vars(), before), ...
                     sprintf('name "%s" refused, no variable made', bad{k}));
  end
  debugbridge_mex('setScalar', repmat('a', 1, 51), 1);
  failures = check(failures, ...
                   exist(['MATLABDEBUG_' repmat('a', 1, 51)], 'var') == 1, ...
                   'a name of 51 characters is accepted');
end

function failures = check_status_0(failures)
  debugbridge_mex('status', 0);
  debugbridge_mex('where', 'calc.cpp', 3);
  debugbridge_mex('setVector', 'v', [1; 2]);
  debugbridge_mex('setScalar', 's', NaN);
  debugbridge_mex('output', '%z=1;');
  debugbridge_mex('readMatrix', 'M');
  failures = check(failures, isempty(bridge_vars()), ...
                   'status 0: nothing is put or evaluated');
  debugbridge_mex('status', 1);
  msg = bridge_error('readMatrix', 'M');
  failures = check(failures, ...
                   raised(msg, sprintf('NotImplemException: unspecified\nFile: quarn/MatlabDebug (line 531)')), ...
                   'readMatrix fails at a non-zero status');
  debugbridge_mex('status', 0);
end

function failures = check_print(failures)
  debugbridge_mex('status', 1);
  MATLABDEBUG_p = [7 8];
  text = evalc('debugbridge_mex(''printVar'', ''p''); debugbridge_mex(''print'', ''50%s'');');
  failures = check(failures, ...
                   ~isempty(strfind(text, '''MATLABDEBUG_p'' =')) && ...
                   ~isempty(strfind(text, '7   8')) && ...
                   ~isempty(strfind(text, sprintf('50%%s\n'))), ...
                   'printVar names and shows the variable; print prints text as data');
end

failures = {};
try
  build_dir();
  failures = check_status_0(failures);
  failures = check_set_vector(failures);
  failures = check(failures, exist('MATLABDEBUG_v', 'var') == 0, ...
                   'variables stay in the calling function''s workspace');
  failures = check_int_vector(failures);
  failures = check_chol_fact(failures);
  failures = check_symm(failures);
  failures = check_output(failures);
  failures = check_compare(failures);
  failures = check_do_compare(failures);
  failures = check_nan_at_status_3(failures);
  failures = check_put_matrix(failures);
  failures = check_names(failures);
  failures = check_print(failures);
  debugbridge_mex('status', 0);
catch err
  failures{end+1} = ['unexpected error: ' err.message];
  printf('  FAIL unexpected error: %s\n', err.message);
end

finish_checks('octave_debugbridge', failures);
